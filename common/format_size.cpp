/*
 * Writes sizes with two decimals in the largest unit, from KB up to PB, that keeps them under
 * 1024, and counts with locale grouping.
 */
#include "common/format_size.h"

QString FormatSizeText(double value) {
  static const char *const kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
  QString unit = QStringLiteral("byte(s)");
  for (const char *next : kUnits) {
    // 1536 gives 1.50KB. Past PB the loop ends, so larger values stay above 1024PB.
    if (value < 1024) break;
    value /= 1024;
    unit = QString::fromLatin1(next);
  }
  QString text;
  text.setNum(value, 'f', 2);
  return text + unit;
}

QString FormatSize(int64_t bytes) { return FormatSizeText(static_cast<double>(bytes)); }

QString FormatSize(uint64_t bytes) { return FormatSizeText(static_cast<double>(bytes)); }

QString FormatCount(uint64_t count) { return QStringLiteral("%L1").arg(count); }
