#pragma once

#include <QString>

#include <optional>

// Which plans may use a server.
enum class ServerTier {
  free,     // every account, guests' demo included
  premium,  // a paid plan only
};

QString serverTierName(ServerTier tier);

// One entry of the server list: a node of the service's catalogue, a demo entry, or a key the
// user imported. A plain value: made once by whoever fills the list and copied around
// unchanged afterwards.
//
// A custom key is told apart by `link` being present; for it the catalogue fields carry the
// key's own data (see the field comments), which is why the getters below branch on it.
struct VpnServerInfo {
  QString id;           // catalogue node id ("de-fra-1") or the custom key's id
  QString country;      // catalogue: Russian country name; custom key: "{host}:{port}"
  QString countryCode;  // catalogue: ISO code, upper case; custom key: "VL", "VM", "TR", "SS", "??"
  QString city;         // catalogue: Russian city name; custom key: the key's display name
  ServerTier tier = ServerTier::free;
  bool real = false;                // carries traffic (catalogue node or custom key), not a demo
  std::optional<int> pingMs;        // fixed latency shown for demo entries only
  std::optional<QString> audience;  // region code the node is meant for ("iran", "europe", …)
  std::optional<QString> link;      // custom key only: its share link (a secret: never log it)
  std::optional<QString> keyLabel;  // custom key only: the parser's protocol label

  bool isCustom() const { return link.has_value(); }

  // Custom key: "{name} · {host}:{port}"; otherwise "{country}, {city}" in the current
  // language.
  QString label() const;
  // Custom key: the name as stored; otherwise the city in the current language.
  QString cityName() const;
  // The parser's label when known; otherwise "VLESS · TLS" for a real node and DEMO for a
  // demo entry.
  QString protocolLabel() const;
  // Custom key: "{host}:{port}"; otherwise empty.
  QString customHost() const;
  // "for Iran" and the like in the current language; empty for an absent or unknown code.
  QString audienceLabel() const;

  bool operator==(const VpnServerInfo& other) const = default;
};
