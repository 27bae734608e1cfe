#pragma once
// A folder or a web address that nothing on the system opened (no file
// manager or browser is set up), or that the program refused: a box that
// says so and shows the location in a read-only field the user can select
// from, with a button that copies it to the clipboard. The field wraps
// anywhere, not only at spaces, and is as tall as the wrapped location, so
// a long address without a space (a tracking link) shows whole; a location
// too long for the screen scrolls in the field, so the box and its buttons
// stay on the screen. GUI thread.
#include <QString>

class QWidget;

// The object name of the box's field that shows the location.
inline constexpr char kLocationFieldName[] = "locationField";

// What Copy does once the location is on the clipboard.
enum class CopyThen {
  CloseBox,     // the box is done: the program goes on and keeps the clipboard
  KeepBoxOpen,  // the program ends with the box: the location can be pasted
                // elsewhere while the box stays open, and OK closes it
};

// Runs the box modally: `message` says what could not be opened, `location`
// is shown below it.
void ShowLocationBox(QWidget *parent, const QString &message, const QString &location,
                     CopyThen copyThen = CopyThen::CloseBox);
