/*
 * The fixed User-Agent text that CURLImpl sets on each new handle.
 */
#include "common/http/user_agent.h"

const char *HttpUserAgent() { return "quillfern(gzip)"; }
