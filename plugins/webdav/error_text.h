#pragma once
// The extra text of an operation: what the caller may show of a request's
// outcome. Heap text (C heap), given back through FreeMem.
#include "common/http/curl_response.h"

// Nothing without extra. Else *extra = null, then: libcurl's error text up to
// its first ";" when the request failed; the status code and reason phrase of
// the last status line ("207 Multi-Status") when header lines arrived (null
// when they hold none); else the status in decimal.
void FillErrorText(const CURLResponse &response, char **extra);
