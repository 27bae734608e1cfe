#pragma once
// Size and count texts of the windows, written one way everywhere: sizes as
// "1.50KB", "500.00byte(s)"; counts with the locale's digit grouping
// ("40,007" in English). Counts use Qt's locale: GUI thread only.
#include <QString>
#include <cstdint>

QString FormatSizeText(double value);
QString FormatSize(int64_t bytes);
QString FormatSize(uint64_t bytes);
QString FormatCount(uint64_t count);
