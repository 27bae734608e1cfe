#pragma once
// The computer's host name and operating system, as UTF-8 text. Sent as "name",
// "os" and "osver" with account-server requests and error reports.
#include <string>

std::string GetHostName();
std::string GetOsType();
std::string GetOsVersion();
