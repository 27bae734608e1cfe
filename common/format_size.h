#pragma once
// Size texts of the window's lists: "1.50KB", "500.00byte(s)".
#include <QString>
#include <cstdint>

QString FormatSizeText(double value);
QString FormatSize(int64_t bytes);
QString FormatSize(uint64_t bytes);
