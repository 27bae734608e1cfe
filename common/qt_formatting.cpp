#include "common/qt_formatting.h"

#include <QCalendar>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

void PrimeQtFormatting() {
  // Each call reaches one of the lazily built pieces: the calendar registry
  // (through the calendar list and the Gregorian backend), date and time
  // formatting, and the default, system and C locales with their number forms.
  (void)QCalendar::availableCalendars();
  const QCalendar gregorian;
  (void)gregorian.name();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  (void)now.toString(Qt::ISODate);
  (void)now.toString(QStringLiteral("yyyy-MM-ddThh:mm:ssZ"));
  (void)now.date().toString(QStringLiteral("yyyy-MM-dd"), gregorian);
  const QLocale locale;
  (void)locale.toString(now);
  (void)locale.toString(now.date(), QLocale::ShortFormat);
  (void)locale.toString(1234.5, 'f', 2);
  (void)locale.toString(static_cast<qlonglong>(1234));
  (void)QLocale::system().toString(now);
  (void)QLocale::c().toString(now);
  (void)QString(QStringLiteral("%L1")).arg(1234567);
}
