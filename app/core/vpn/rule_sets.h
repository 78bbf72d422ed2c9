#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>

// One public list of sites or addresses blocked in Russia, published as a sing-box binary
// rule set.
struct RuleSet {
  QString kind;  // "geosite" or "geoip"
  QString name;  // "ru-blocked", …

  // "{kind}-{name}", how the configuration's rules refer to it.
  QString tag() const { return kind + QLatin1Char('-') + name; }
  // Where the set is downloaded from: the rule-set base build setting followed by the fixed
  // path of the publisher's release folder.
  QString url() const;
  QString url(const QString& base) const;

  bool operator==(const RuleSet& other) const = default;
};

// The catalogue of remote rule sets that the "only blocked sites" mode routes through the VPN.
class RuleSets {
 public:
  // geosite "ru-blocked", geoip "ru-blocked", geoip "ru-blocked-community", in this order.
  static const QList<RuleSet>& all();

  // The configuration's "rule_set" list: one remote, binary, daily-updated set per catalogue
  // entry, downloaded through the proxy.
  static nlohmann::ordered_json singBox();

  // The sets whose download address does not answer a ranged GET with 200 or 206 within the
  // time-out (5 s each, all asked at once), in catalogue order. Network failures count as
  // unreachable; this never throws. The connect flow calls it before connecting in the
  // blocked-sites mode.
  static QCoro::Task<QList<RuleSet>> unreachable();
  // Same against another base address and time-out (tests point it at loopback).
  static QCoro::Task<QList<RuleSet>> unreachable(QString base, std::chrono::milliseconds timeout);
};
