#pragma once
// Qt WebEngine draws its pages in a helper program of its own
// (QtWebEngineProcess). When it finds none, it ends the whole process the
// moment the first web view or web profile is made, from inside the library,
// with nothing to catch. This looks in the places it looks, in its order, so
// that a caller can tell beforehand.
#include <QString>
#include <QStringList>

// The places Qt WebEngine looks for its helper: the file that
// QTWEBENGINEPROCESS_PATH names, alone, when that variable is set and not
// empty; otherwise Qt's folder of helper programs, then the program's own
// folder. Any thread, once the application object exists (before it, the
// program's folder is not known and is left out).
QStringList WebEngineHelperCandidates();

// The helper Qt WebEngine will start: the first of those places where
// anything exists, when that is a program; empty otherwise.
QString FindWebEngineHelper();
