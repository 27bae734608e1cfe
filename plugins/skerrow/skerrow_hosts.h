#pragma once
// The service's hosts. Tests point them elsewhere through the frame-wide
// QF_CLOUD_ENDPOINTS setting with these keys (cloud_endpoints.h).
//   "skerrow.discovery"  the business discovery API: "/discovery/v2.0/me/services"
//   "skerrow.personal"   the personal REST base: "/v1.0/drive"
// The business service endpoint comes from the discovery answer.
constexpr const char *kSkerrowDiscoveryKey = "skerrow.discovery";
constexpr const char *kSkerrowDiscoveryHost = "https://api.skerrow.com";
constexpr const char *kSkerrowDiscoveryPath = "/discovery/v2.0/me/services";
constexpr const char *kSkerrowPersonalKey = "skerrow.personal";
constexpr const char *kSkerrowPersonalHost = "https://api.skerrow.com";
constexpr const char *kSkerrowPersonalPath = "/v1.0/drive";

// Identity texts given to IProtocolManager::SetName, one per deliverable.
constexpr const char *kSkerrowIdentity = "skerrow.dll_1.0.5.0";
constexpr const char *kSkerrowBizIdentity = "skerrowbiz.dll_1.0.5.0";
