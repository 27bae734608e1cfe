#pragma once
// The service's two hosts. Tests point them elsewhere through the frame-wide
// QF_CLOUD_ENDPOINTS setting with these keys (cloud_endpoints.h).
//   "box.api"     account, folders, files and downloads ("/2.0/...")
//   "box.upload"  uploads ("/api/2.0/files/...")
constexpr const char *kBoxApiKey = "box.api";
constexpr const char *kBoxApiHost = "https://api.box.com";
constexpr const char *kBoxUploadKey = "box.upload";
constexpr const char *kBoxUploadHost = "https://upload.box.com";
