/*
 * Turns status, transfer and run-end records into the translated texts of the profile rows,
 * progress bars, tray balloon and history tab. "%p%" is left for the progress bar to replace with
 * its own percentage. RunShortfallText is shared by the balloon and history texts, so both name
 * what went wrong in the same words.
 */
#include "ui/mainwindow/run_texts.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include "common/format_size.h"

QString RunCountersText(const _SYNC_STATUS &status) {
  // The arguments fill %1 to %5 in order, so %3 is the failed count, placed after the sizes that
  // %4/%5 take: 3 of 10 files with 1 failed gives "Synced 3/10(…/…) file(s) - 1 failed".
  return QApplication::tr("Synced %1/%2(%4/%5) file(s) - %3 failed")
      .arg(FormatCount(status.uploaded), FormatCount(status.to_upload), FormatCount(status.failed),
           FormatSize(status.uploaded_length), FormatSize(status.to_upload_length));
}

QString RunBarText(const _SYNC_STATUS &status) {
  return QStringLiteral("%1/%2 - %p%")
      .arg(FormatSize(status.uploaded_length), FormatSize(status.to_upload_length));
}

std::optional<QString> TransferBarText(const _TRANSFER_STATUS &status, bool localSource,
                                       bool localTarget) {
  const QString done = FormatSize(status.transferred), total = FormatSize(status.total);
  if (localSource && localTarget)
    return status.flag == 1 ? QApplication::tr("Sync completed")
                            : QApplication::tr("%1/%2 : %p%").arg(done, total);
  // followed is 1 (download events) only for a network source with a local target, and 0 (upload
  // events) otherwise. From a local source to a network target, an event with download 1 gives no
  // text.
  const uint8_t followed = (!localSource && localTarget) ? 1 : 0;
  if (status.download != followed) return std::nullopt;
  if (status.flag == 1) return QApplication::tr("Sync completed");
  return QApplication::tr("%1/%2(%3/s) : %p%")
      .arg(done, total, FormatSize(static_cast<int64_t>(status.speed)));
}

int TransferPercent(int64_t done, int64_t total) {
  // Integer division truncates: 999 of 1000 gives 99. done × 100 is computed in 64 bits.
  return total == 0 ? 0 : static_cast<int>(done * 100 / total);
}

QString RunShortfallText(const _RUNEND &end) {
  QStringList parts;
  if (end.notSynced > 0) parts << QApplication::tr("%1 file(s) did not sync").arg(FormatCount(end.notSynced));
  if (end.problems > 0) parts << QApplication::tr("%1 problem(s)").arg(FormatCount(end.problems));
  return parts.join(QStringLiteral(", "));
}

QString RunEndedBalloonText(const _RUNEND &end) {
  // An unrecorded end counts as a success here.
  if (end.state == RUN_SUCCEEDED || end.state == RUN_UNRECORDED) return QApplication::tr("Sync completed");
  const QString head = end.state == RUN_STOPPED ? QApplication::tr("Sync stopped") : QApplication::tr("Sync failed");
  const QString shortfall = RunShortfallText(end);
  // A failed run with notSynced 2 and problems 0 reads "Sync failed - 2 file(s) did not sync".
  return shortfall.isEmpty() ? head : QApplication::tr("%1 - %2").arg(head, shortfall);
}

QString HistoryRunText(const _SYNCRUN &run, const QString &name, uint64_t files, bool running) {
  // One arg call per text: a name holding "%2" stays as it is.
  const QString count = FormatCount(files);
  // Tested before syncend, since the running run has no end time yet either.
  if (running) return QApplication::tr("[Running] %1 - Synced %2 file(s)").arg(name, count);
  // No end time and not running: the run broke off.
  if (run.syncend.isEmpty()) return QApplication::tr("[Failed] %1").arg(name);
  const QString date = QLocale::system().toString(
      QDateTime::fromString(run.syncend, QStringLiteral("yyyy-MM-dd hh:mm:ss")), QLocale::ShortFormat);
  if (run.end.state == RUN_SUCCEEDED || run.end.state == RUN_UNRECORDED)
    return QApplication::tr("[Success] %1 - Synced %2 file(s) on %3").arg(name, count, date);
  const QString head = run.end.state == RUN_STOPPED ? QApplication::tr("[Stopped] %1").arg(name)
                                                    : QApplication::tr("[Failed] %1").arg(name);
  const QString shortfall = RunShortfallText(run.end);
  if (shortfall.isEmpty())
    return QApplication::tr("%1 - Synced %2 file(s) on %3").arg(head, count, date);
  return QApplication::tr("%1 - Synced %2 file(s), %3 on %4").arg(head, count, shortfall, date);
}
