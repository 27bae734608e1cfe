#pragma once
// The whole content of a file; "" when it cannot be read.
#include <string>

std::string ReadFileText(const std::string &path);
