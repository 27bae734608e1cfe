#pragma once
// Item data roles of a profile row (column 0 of the profile tree).
#include <Qt>

// bool: the profile may not run on this device.
constexpr int NotForThisDeviceRole = Qt::UserRole + 2;
// QString: the profile's guid.
constexpr int ProfileGuidRole = Qt::UserRole + 5;
