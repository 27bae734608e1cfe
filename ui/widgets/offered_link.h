#pragma once
// The links the program offers (in its boxes, labels and dialogs). Each one
// opens in the user's web browser; when nothing opens it (no browser is set
// up, or it is no web page address), a box shows the address as text to
// select, with a button that copies it. GUI thread.
#include <QUrl>

#include "ui/launch/external_launch.h"
#include "ui/widgets/location_box.h"

class QWidget;

// Opens `url` as above; `parent` parents the box, whose Copy does `copyThen`.
void OpenOfferedLink(QWidget *parent, const QUrl &url, CopyThen copyThen = CopyThen::CloseBox);

// StartUpdater's fallbacks for an update the user asked for, with `parent`
// parenting the boxes: without an updater the download page is an offered
// link (always true: it opened, or its address was shown); a refused
// download address is shown in a box that says why, to copy. The boxes'
// Copy does `copyThen` (the program ends after an update started as it quits).
UpdateFallbacks OfferedUpdateFallbacks(QWidget *parent, CopyThen copyThen = CopyThen::CloseBox);

// Every label of `widget` (itself too when it is one) hands its links to
// OpenOfferedLink instead of opening them itself. Call it once the texts are
// set: a label made later is not covered.
void RouteLinks(QWidget *widget);
