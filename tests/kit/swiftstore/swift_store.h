#pragma once
// The real Swift object store of the tests. Under CTest the fixture
// "swift_store" starts it once for every test that needs it and names its
// folder in QF_SWIFT_DIR; a test program run by hand starts a store of its
// own (once, stopped when the program ends).
#include <string>

// The storage URL ("http://127.0.0.1:<port>/v1/AUTH_quillfern"), or "" when
// no store could be had: *why then says what went wrong (callers fail).
std::string SwiftStorageUrl(std::string *why);
