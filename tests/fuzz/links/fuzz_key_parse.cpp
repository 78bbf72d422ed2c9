// KeyParser::parse and the small helpers on arbitrary bytes. Beyond "no crash, no hang, no
// sanitizer report" it checks what callers rely on: only KeyFormatError escapes, every text of
// a parsed key is valid UTF-8 (the strict JSON writer throws otherwise), and a parsed key names
// a server and port it can dial.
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
    // A key always names a server it can dial: a port in range and the same server in the
    // outbound as in the key.
    if (key.port < 1 || key.port > 65535 || key.server.isEmpty()) std::abort();
    if (key.outbound["server"] != key.server.toStdString() || key.outbound["server_port"] != key.port)
      std::abort();
  } catch (const KeyFormatError& e) {
    (void)e.message();
  }
  (void)KeyParser::looksLikeKey(text);
  (void)KeyParser::_decode(text);
  (void)KeyParser::_tryBase64(text);
  return 0;
}
