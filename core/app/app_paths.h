#pragma once
// Folders and files of the program under the user's application-data folder
// (organisation and application names must be set first).
#include <QString>

QString AppDataFolder();   // created by start-up (MakeProgramFilesPrivate, app/program_files.h)
QString LogFolder();       // AppDataFolder() + "/log"
QString CrashDumpFile();   // the data folder + "/quillfern.dmp"
// Makes the program's resources (licence text, splash, icons) available.
void InitShellResources();
