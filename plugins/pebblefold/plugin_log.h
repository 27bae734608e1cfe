#pragma once
// The host's logger as handed to BindLogger; null until then and after
// UnbindLogger. Any thread.
class ILogger;

ILogger *PluginLogger();
void SetPluginLogger(ILogger *log);
