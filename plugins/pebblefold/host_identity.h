#pragma once
// Who and where: the computer's name and the signed-in user's login name.
#include <string>

// gethostname; "" when it cannot be read. Any thread.
std::string ComputerName();
// The login name of the process's user (getpwuid_r), else $USER, else "". Any thread.
std::string UserName();
