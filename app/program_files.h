#pragma once
// The program's own files are the user's alone.

// Makes the data folder and the settings folder 0700 and the settings files
// 0600, tightening what an older version left readable; the history database
// tightens its own files when it is first opened. False when one failed.
// Start-up only (GUI thread).
bool MakeProgramFilesPrivate();
