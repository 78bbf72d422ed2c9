/*
 * Turns typed text into a lower-case ASCII domain suffix, or into a message for the user when it
 * is empty, is not a DNS name or is already listed.
 */
#include "domain_input.h"

#include "core/l10n/l.h"

#include <QRegularExpression>
#include <QUrl>

namespace DomainInput {
namespace {
bool validAsciiName(const QString& name) {
  if (name.isEmpty() || name.size() > 253) return false;
  // Each label is 1 to 63 lower-case letters, digits or hyphens, with no hyphen at either end; an
  // empty label, as in "a..b", fails.
  static const QRegularExpression label(QStringLiteral("^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$"));
  const QStringList labels = name.split(QLatin1Char('.'));
  for (const QString& l : labels)
    if (!label.match(l).hasMatch()) return false;
  // A name whose last label is all digits is an address, not a domain.
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  return !digits.match(labels.last()).hasMatch();
}
}  // namespace

Result normalize(const QString& typed, const QStringList& existing) {
  QString text = typed.trimmed();
  if (text.isEmpty()) return {std::nullopt, L::t("Введите домен", "Enter a domain")};
  if (text.contains(QLatin1String("://"))) text = QUrl(text).host();
  if (text.startsWith(QLatin1String("*."))) text.remove(0, 2);
  while (text.startsWith(QLatin1Char('.'))) text.remove(0, 1);
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  // The duplicate check below compares this converted form, so it matches only entries stored in
  // the same form.
  const QString ascii = QString::fromLatin1(QUrl::toAce(text.toLower())).toLower();
  if (!validAsciiName(ascii))
    return {std::nullopt,
            L::t("Это не похоже на домен: ", "That does not look like a domain: ") + typed.trimmed()};
  if (existing.contains(ascii))
    return {std::nullopt, L::t("Уже в списке: ", "Already in the list: ") + ascii};
  return {ascii, QString()};
}
}  // namespace DomainInput
