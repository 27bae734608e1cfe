#include "ui/mainwindow/run_texts.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>

#include "common/format_size.h"

QString RunCountersText(const _SYNC_STATUS &status) {
  return QApplication::tr("Synced %1/%2(%4/%5) file(s) - %3 failed")
      .arg(FormatCount(status.uploaded), FormatCount(status.to_upload), FormatCount(status.failed),
           FormatSize(status.uploaded_length), FormatSize(status.to_upload_length));
}

QString HistoryRunText(const QString &name, uint64_t files, const QString &endText) {
  if (endText.isEmpty()) return QApplication::tr("[Failed] %1").arg(name);
  const QDateTime end = QDateTime::fromString(endText, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
  return QApplication::tr("[Success] %1 - Synced %2 file(s) on %3")
      .arg(name, FormatCount(files), QLocale::system().toString(end, QLocale::ShortFormat));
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
  const uint8_t followed = (!localSource && localTarget) ? 1 : 0;
  if (status.download != followed) return std::nullopt;
  if (status.flag == 1) return QApplication::tr("Sync completed");
  return QApplication::tr("%1/%2(%3/s) : %p%")
      .arg(done, total, FormatSize(static_cast<int64_t>(status.speed)));
}

int TransferPercent(int64_t done, int64_t total) {
  return total == 0 ? 0 : static_cast<int>(done * 100 / total);
}
