// KeyParser::extractLinks on arbitrary bytes: never fails, and what it returns are distinct
// texts that each look like a key.
#include "core/vpn/key_parser.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QStringList links = KeyParser::extractLinks(text);
  QSet<QString> seen;
  for (const QString& link : links) {
    if (!KeyParser::looksLikeKey(link) || seen.contains(link)) std::abort();
    seen.insert(link);
  }
  return 0;
}
