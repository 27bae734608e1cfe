#pragma once
// The user's display name: the full name of the password entry's comment
// field (GECOS, up to its first comma), else the login name; "" when the
// user has no entry.
#include <QString>

QString UserDisplayName();
// The login name of the password entry; "" when the user has none.
QString UserLoginName();
