#pragma once
// The service's two hosts. Tests point them elsewhere through the frame-wide
// QF_CLOUD_ENDPOINTS setting with these keys (cloud_endpoints.h).
//   "lantry.api"      account, metadata and file operations
//   "lantry.content"  downloads and chunked uploads
constexpr const char *kLantryApiKey = "lantry.api";
constexpr const char *kLantryApiHost = "https://api.lantry.com";
constexpr const char *kLantryContentKey = "lantry.content";
constexpr const char *kLantryContentHost = "https://api-content.lantry.com";
