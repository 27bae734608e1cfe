#pragma once
// Qt WebEngine runs Chromium, whose sandbox refuses to start as root: a web
// view made by a process running as root with the sandbox on ends the whole
// process at once (from inside Chromium, with nothing to catch). The program
// is often run as root (a fresh machine, a container), so it switches the
// sandbox off for itself there, deliberately: Chromium cannot sandbox as
// root at all. A missing helper program of Qt WebEngine ends the process
// the same way (webengine_helper.h). Anything that is about to make a web
// view or a web profile asks first whether it can, and reports the reason
// instead of ending the program.

#include <QString>

// Start-up, before the application object and before any web view: when the
// program runs as root, switches Chromium's sandbox off for this process
// (QTWEBENGINE_DISABLE_SANDBOX). True when it did; false when not root or
// when the sandbox is off already.
bool AllowWebEngineAsRoot();

// Why a web view cannot be made in this process (it would end the process):
// Chromium's sandbox as root, or no helper program where Qt WebEngine looks
// for it (the places looked in are named). An empty text when it can. Any
// thread.
QString WebEngineStartProblem();
