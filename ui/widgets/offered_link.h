#pragma once
// The links the program offers (in its boxes, labels and dialogs). Each one
// opens in the user's web browser; when nothing opens it (no browser is set
// up, or it is no web page address), a box shows the address as text to
// select, with a button that copies it. GUI thread.
#include <QUrl>

#include <functional>

class QWidget;

// Opens `url` as above; `parent` parents the box.
void OpenOfferedLink(QWidget *parent, const QUrl &url);

// OpenOfferedLink with `parent` as a page opener for StartUpdater: always
// true (the page opened, or its address was shown).
std::function<bool(const QUrl &)> OfferedPageOpener(QWidget *parent);

// Every label of `widget` (itself too when it is one) hands its links to
// OpenOfferedLink instead of opening them itself. Call it once the texts are
// set: a label made later is not covered.
void RouteLinks(QWidget *widget);
