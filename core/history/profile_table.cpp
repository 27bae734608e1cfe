#include "core/history/profile_table.h"

#include "common/aerror.h"

namespace {

bool IsHexDigit(QChar c) {
  const ushort u = c.unicode();
  // Only ASCII hex is accepted, so other Unicode digits are rejected.
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

}  // namespace

// Normalizes a profile identifier by removing every brace and dash, requiring exactly 32 ASCII
// hexadecimal digits, and lower-casing them. ProfileTableName prefixes the result with "qf_".
QString CanonicalProfileId(const QString &guid) {
  if (guid.isEmpty()) return QString();
  QString digits = guid;
  digits.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
  if (digits.size() != 32) throw INVALID_PARAMETER;
  for (QChar c : digits)
    if (!IsHexDigit(c)) throw INVALID_PARAMETER;
  return digits.toLower();
}

QString ProfileTableName(const QString &guid) {
  const QString id = CanonicalProfileId(guid);
  return id.isEmpty() ? QString() : QStringLiteral("qf_") + id;
}
