#pragma once
// The library-wide logger bound by OAuth2_BindLogger (null: nothing logged).
#include "contract/ilogger.h"

ILogger *OAuth2Log();
void SetOAuth2Log(ILogger *logger);
