#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

// What the share-link parser makes of one key. A plain value.
struct ParsedKey {
  QString protocol;  // "vless", "vmess", "trojan" or "shadowsocks"
  QString name;      // display name from the link, else the server host
  QString server;    // ASCII host name or IP address (IPv6 without brackets)
  int port = 0;      // 1 to 65535 in every parsed key
  // The sing-box outbound for this server, without a tag. Member order is part of the
  // format: the core's configuration is compared and read as text.
  nlohmann::ordered_json outbound = nlohmann::ordered_json::object();
  QString label;         // protocol label, parts joined by " · " ("VLESS · REALITY · GRPC")
  QStringList warnings;  // Russian notes on what the core cannot serve; possibly empty

  // A copy of the outbound with "tag": "proxy" right after "type" and every other member in
  // its order.
  nlohmann::ordered_json outboundWithTag() const;
};
