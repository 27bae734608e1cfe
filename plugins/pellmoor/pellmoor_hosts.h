#pragma once
// The service's hosts. Tests point them elsewhere through the frame-wide
// QF_CLOUD_ENDPOINTS setting with these keys (cloud_endpoints.h).
//   "pellmoor.drive"    the drive API: "/drive/v1/account/endpoint"
//   "pellmoor.profile"  the profile API: "/user/profile"
// The metadata and content URLs come from the endpoint reply at sign-in, on
// hosts of the service's choosing, which are its own (service_hosts.h).
constexpr const char *kPellmoorDriveKey = "pellmoor.drive";
constexpr const char *kPellmoorDriveHost = "https://drive.pellmoor.com";
constexpr const char *kPellmoorProfileKey = "pellmoor.profile";
constexpr const char *kPellmoorProfileHost = "https://api.pellmoor.com";
