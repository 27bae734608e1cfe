#pragma once
// How a cloud plug-in waits between tries of a request: the seconds given,
// times the factor in an environment variable named by the plug-in (a decimal
// number from 0 to 1000, 1 when unset or unreadable; 0 = no waiting), so
// that tests of whole runs through the loaded library need not wait. Unit
// tests of a plug-in object inject their own waits instead.
void SleepScaled(int seconds, const char *scaleVariable);
