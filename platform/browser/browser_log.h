#pragma once
// The browser library's logger, bound by Browser_BindLogger. Lines are written
// with WriteLog under the "[QUILLFERN ]" tag and never carry a query string.
#include "contract/ilogger.h"

ILogger *BrowserLog();
void SetBrowserLog(ILogger *logger);
