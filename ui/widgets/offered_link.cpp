/*
 * Opens an offered link in the browser, or else shows its fully encoded address in the location
 * box. RouteLinks makes labels send activated links here; OfferedUpdateFallbacks gives the updater
 * the same handling.
 */
#include "ui/widgets/offered_link.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVariant>

#include "ui/launch/external_launch.h"
#include "ui/widgets/location_box.h"

namespace {

// Marks a label already connected, so a repeated RouteLinks does not open one link twice.
const char kRouted[] = "quillfernRoutedLinks";

void Route(QLabel *label) {
  // Runs even on routed labels, so the label never opens the link itself.
  label->setOpenExternalLinks(false);
  if (label->property(kRouted).toBool()) return;
  label->setProperty(kRouted, true);
  QObject::connect(label, &QLabel::linkActivated, label, [label](const QString &link) {
    // Tolerant parsing accepts link text that is not strictly encoded.
    OpenOfferedLink(label->window(), QUrl(link, QUrl::TolerantMode));
  });
}

}  // namespace

void OpenOfferedLink(QWidget *parent, const QUrl &url, CopyThen copyThen) {
  if (OpenWebPage(url)) return;
  ShowLocationBox(parent,
                  QCoreApplication::translate("LicenseInfo", "No web browser could open the link. Its address is:"),
                  url.toString(QUrl::FullyEncoded), copyThen);
}

UpdateFallbacks OfferedUpdateFallbacks(QWidget *parent, CopyThen copyThen) {
  UpdateFallbacks fallbacks;
  fallbacks.openPage = [parent, copyThen](const QUrl &url) {
    OpenOfferedLink(parent, url, copyThen);
    return true;
  };
  fallbacks.showRefused = [parent, copyThen](const QString &address) {
    ShowLocationBox(parent,
                    QCoreApplication::translate("Update",
                                                "The update was not started: its download address is not "
                                                "an https address. The address is:"),
                    address, copyThen);
  };
  return fallbacks;
}

void RouteLinks(QWidget *widget) {
  if (!widget) return;
  if (auto *label = qobject_cast<QLabel *>(widget)) Route(label);
  // findChildren searches the whole subtree, so labels nested in inner widgets are routed too.
  for (QLabel *label : widget->findChildren<QLabel *>()) Route(label);
}
