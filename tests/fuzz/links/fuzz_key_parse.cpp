// KeyParser::parse and the small helpers on arbitrary bytes. Beyond "no crash, no hang, no
// sanitizer report" it checks what callers rely on: only KeyFormatError escapes, and every
// text of a parsed key is valid UTF-8 (the strict JSON writer throws otherwise).
#include "core/vpn/key_parser.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    const ParsedKey key = KeyParser::parse(text);
    const auto tagged = key.outboundWithTag();
    if (tagged.begin().key() != "type" || tagged["tag"] != "proxy") std::abort();
    (void)tagged.dump(2);  // strict UTF-8: throws on a broken text
    if (key.protocol.isEmpty() || key.label.isEmpty()) std::abort();
  } catch (const KeyFormatError& e) {
    (void)e.message();
  }
  (void)KeyParser::looksLikeKey(text);
  (void)KeyParser::_decode(text);
  (void)KeyParser::_tryBase64(text);
  return 0;
}
