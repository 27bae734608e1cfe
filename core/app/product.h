#pragma once
// Addresses fixed in the build (the build may set them with -D).

// The account server's base URL, used when the settings hold no "APIServer".
#ifndef QF_API_SERVER
#define QF_API_SERVER "https://api.tarvok.example"
#endif
// The product's web page, linked from the licence dialog when the running
// version has no release notes.
#ifndef QF_PRODUCT_PAGE
#define QF_PRODUCT_PAGE "https://www.tarvok.example/quillfern/"
#endif
// The organisation's domain, set on the application object.
#ifndef QF_ORGANIZATION_DOMAIN
#define QF_ORGANIZATION_DOMAIN "tarvok.example"
#endif
