#pragma once
// The remembered sign-in: the text of KvCore::EncryptLogin kept under "login"
// at the top level of the user's settings of the application. The settings
// file that holds it is readable and writable by its owner only (0600).
// Called on the GUI thread (sign-in, sign-out).
#include <string>

// Stores the text; false when the settings file cannot be made private or written.
bool SaveRememberedLogin(const std::string &login);
// The stored text, or "" when none is stored.
std::string LoadRememberedLogin();
bool HasRememberedLogin();
// Removes the text; nothing happens when none is stored.
void RemoveRememberedLogin();
