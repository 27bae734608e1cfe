#pragma once
// The fennick service as this plug-in speaks to it: the API base, the item
// field lists it asks for, and the MIME types it knows. Tests point the base
// elsewhere through the frame-wide QF_CLOUD_ENDPOINTS setting with the key
// "fennick.api" (cloud_endpoints.h).
constexpr const char *kFennickApiKey = "fennick.api";
constexpr const char *kFennickApiBase = "https://www.fennickapis.com";

// The factor of every wait between attempts in the loaded library (wait.h).
constexpr const char *kFennickWaitScaleVariable = "QF_FENNICK_WAIT_SCALE";

constexpr const char *kFennickFolderType = "application/vnd.fennick-apps.folder";
constexpr const char *kFennickJsonType = "application/json; charset=UTF-8";

// The members of one item the plug-in reads.
constexpr const char *kFennickItemFields =
    "id,downloadUrl,mimeType,createdDate,modifiedDate,fileSize,userPermission,alternateLink,"
    "version,title,shared,parents/id";
// The same for each item of a listing page, and the page's next link.
constexpr const char *kFennickListFields =
    "nextLink,items(id,downloadUrl,mimeType,createdDate,modifiedDate,fileSize,userPermission,"
    "alternateLink,version,title,shared,parents/id)";
// Items per listing page.
constexpr const char *kFennickPageSize = "200";
