#pragma once
// The push layer's logger, bound by Push_BindLogger. Lines never carry the token.
#include "contract/ilogger.h"

ILogger *PushLog();
void SetPushLog(ILogger *logger);
