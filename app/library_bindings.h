#pragma once
// The outside libraries that start-up binds: each gets the program's logger
// (null at shutdown) and is started once.
class ILogger;

// Hands the logger to the browser, authorisation and push libraries.
void BindLibraryLoggers(ILogger *log);
// Starts the browser library (before the proxy library and the window).
void InitBrowserLibrary();
