#pragma once
// Whether a text typed for a new folder names one folder on a storage.
#include <QString>

// Why `name` cannot name one new folder (a translated sentence), or an empty
// text when it can: it must not be empty, "." or "..", and holds no "/" (a
// name with one would reach into other folders) and no NUL character.
QString FolderNameProblem(const QString &name);
