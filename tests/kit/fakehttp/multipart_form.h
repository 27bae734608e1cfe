#pragma once
// A multipart/form-data body split into its parts, as the fake drive reads
// uploads.
#include <string>
#include <vector>

struct MultipartPart {
  std::string name;
  std::string filename;  // "" when the part has none
  std::string type;      // its Content-Type, "" when none
  std::string data;
};

struct MultipartForm {
  std::vector<MultipartPart> parts;  // in body order
  // The first part of that name; null when none.
  const MultipartPart *Find(const std::string &name) const;
};

// Splits body by the boundary of the Content-Type header; false when the
// header names no boundary or the body is not a complete form.
bool ParseMultipart(const std::string &contentType, const std::string &body, MultipartForm *out);
