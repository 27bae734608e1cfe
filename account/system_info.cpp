/*
 * Thin wrappers over QSysInfo, each turning Qt's text into a UTF-8 std::string.
 */
#include "account/system_info.h"

#include <QString>
#include <QSysInfo>

std::string GetHostName() { return QSysInfo::machineHostName().toStdString(); }

std::string GetOsType() { return QSysInfo::productType().toStdString(); }

std::string GetOsVersion() { return QSysInfo::productVersion().toStdString(); }
