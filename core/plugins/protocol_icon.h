#pragma once
// Icons of the storages, from the program's own resources.
#include <QPixmap>
#include <string>

// The pixmap ":/quillfern/Resources/<id>_icon.png"; an empty pixmap when the
// program has no such image. GUI thread (a QGuiApplication must exist).
QPixmap ProtocolIcon(const std::string &id);
