#pragma once
// A folder or a web address that nothing on the system opened (no file
// manager or browser is set up): a box that shows it as text the user can
// select, with a button that copies it to the clipboard. GUI thread.
#include <QString>

class QWidget;

// Runs the box modally: `message` says what could not be opened, `location`
// follows it on a line of its own.
void ShowLocationBox(QWidget *parent, const QString &message, const QString &location);
