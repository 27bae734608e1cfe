/*
 * Registers itself as the desktop URL handler for each scheme while it lives; Open records the
 * encoded address, then calls onOpen.
 */
#include "tests/kit/pagerecorder/page_recorder.h"

#include <QDesktopServices>

PageRecorder::PageRecorder(QStringList schemes) : schemes_(std::move(schemes)) {
  for (const QString &scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "Open");
}

PageRecorder::~PageRecorder() {
  for (const QString &scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
}

void PageRecorder::Open(const QUrl &url) {
  opened << url.toString(QUrl::FullyEncoded);
  if (onOpen) onOpen(url);
}
