#pragma once
// gzip (RFC 1952) of a text, for replies sent with "Content-Encoding: gzip".
#include <string>

std::string GzipText(const std::string &plain);
