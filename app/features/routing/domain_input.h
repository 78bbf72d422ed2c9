#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the user types as a routing domain, made into the suffix the configuration carries: an
// address is cut to its host, a leading "*." or "." dropped, letters lowered, an international
// name turned into its ASCII form. Anything that is not then a plain DNS name is refused, so
// that nothing but a domain suffix reaches the configuration.
namespace DomainInput {
struct Result {
  std::optional<QString> domain;  // the suffix to store
  QString error;                  // the user's words when refused
};

Result normalize(const QString& typed, const QStringList& existing = {});
}  // namespace DomainInput
