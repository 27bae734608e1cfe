#pragma once
// Which browser variant GetBrowser makes. The environment variable QF_BROWSER
// decides when it is set, else the setting "settings/browser" of the
// program's settings; "headless" or "webengine" (any case). Anything else, or
// nothing, means "webengine". Any thread.
enum class BrowserVariant { WebEngine, Headless };

BrowserVariant ChosenBrowserVariant();
const char *BrowserVariantName(BrowserVariant variant);
