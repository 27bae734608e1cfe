#pragma once
// Folders and files of the program under the user's application-data folder
// (organisation and application names must be set first).
#include <QString>

QString AppDataFolder();   // created by start-up (MakeProgramFilesPrivate)
QString LogFolder();       // AppDataFolder() + "/log"
QString CrashDumpFile();   // the data folder + "/quillfern.dmp"
// Makes the data folder and the settings folder 0700 and the settings files
// 0600, tightening what an older version left readable; the history database
// tightens its own files when it is first opened. False when one failed.
bool MakeProgramFilesPrivate();
// Makes the program's resources (licence text, splash, icons) available.
void InitShellResources();
