#include "core/app/library_bindings.h"

// The browser and authorisation libraries (Browser_BindLogger, Browser_Init,
// OAuth2_BindLogger) and the push library (Push_BindLogger) are not part of
// this build yet. When they are, this is the one place that calls them: the
// program links them from core/app/CMakeLists.txt and nothing else changes.

void BindLibraryLoggers(ILogger *) {}

void InitBrowserLibrary() {}
