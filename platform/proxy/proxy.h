#pragma once
// The proxy library: sets Qt's application proxy (which every request of the
// program uses) from the saved settings, and lets the user change it.
class QWidget;

#define QF_PROXY_EXPORT extern "C" __attribute__((visibility("default")))

// Applies the saved proxy and checks that the account server at the base URL
// (http or https) answers through it. 0 when it does; 4 for a base URL that is
// no web address; 1 when no answer came. The GUI thread, at start-up.
QF_PROXY_EXPORT int InitProxy(const char *baseUrl);
// The proxy dialog, modal over the parent; OK saves and applies the choice.
// 0 when accepted, 1 when cancelled. The GUI thread.
QF_PROXY_EXPORT int SetProxy(QWidget *parent);
