#include "rule_sets.h"

#include "core/config/build_settings.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <vector>

QString RuleSet::url() const {
  return url(BuildSettings::get().ruleSetBase);
}

QString RuleSet::url(const QString& base) const {
  return base + QStringLiteral("/rule-set-%1/%1-%2.srs").arg(kind, name);
}

const QList<RuleSet>& RuleSets::all() {
  static const QList<RuleSet> catalogue = {
      {QStringLiteral("geosite"), QStringLiteral("ru-blocked")},
      {QStringLiteral("geoip"), QStringLiteral("ru-blocked")},
      {QStringLiteral("geoip"), QStringLiteral("ru-blocked-community")},
  };
  return catalogue;
}

nlohmann::ordered_json RuleSets::singBox() {
  auto list = nlohmann::ordered_json::array();
  for (const RuleSet& set : all()) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["type"] = "remote";
    entry["tag"] = set.tag().toStdString();
    entry["format"] = "binary";
    entry["url"] = set.url().toStdString();
    // The lists are fetched through the proxy outbound: an HTTP client that dials through it
    // (the core's documented replacement for the older "download_detour").
    entry["http_client"] = nlohmann::ordered_json{{"detour", "proxy"}};
    entry["update_interval"] = "1d";
    list.push_back(std::move(entry));
  }
  return list;
}

QCoro::Task<QList<RuleSet>> RuleSets::unreachable() {
  return unreachable(BuildSettings::get().ruleSetBase, std::chrono::seconds(5));
}

QCoro::Task<QList<RuleSet>> RuleSets::unreachable(QString base, std::chrono::milliseconds timeout) {
  // One client per call, gone with the call, so that nothing (connections, caches) outlives
  // the check.
  auto manager = std::make_unique<QNetworkAccessManager>();
  const QList<RuleSet>& sets = all();

  struct Probe {
    QPointer<QNetworkReply> reply;
    bool reachable = false;
  };
  std::vector<std::shared_ptr<Probe>> probes;
  for (const RuleSet& set : sets) {
    QNetworkRequest request{QUrl(set.url(base))};
    request.setRawHeader("Range", "bytes=0-1023");
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    auto probe = std::make_shared<Probe>();
    probe->reply = manager->get(request);
    QNetworkReply* reply = probe->reply;
    // The answer's status is all that counts: once it is known there is no point in
    // downloading a body (a server that ignores the range would send the whole list).
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [probe, reply] {
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      if (status == 200 || status == 206) {
        probe->reachable = true;
        reply->abort();
      }
    });
    // A whole-request deadline: the transfer time-out alone restarts with every byte.
    QTimer::singleShot(timeout, reply, [reply] { reply->abort(); });
    probes.push_back(std::move(probe));
  }

  QList<RuleSet> result;
  for (std::size_t i = 0; i < probes.size(); ++i) {
    QNetworkReply* reply = probes[i]->reply;
    if (reply && !reply->isFinished()) co_await qCoro(reply).waitForFinished();
    if (reply && !probes[i]->reachable) {
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      probes[i]->reachable = reply->error() == QNetworkReply::NoError && (status == 200 || status == 206);
    }
    if (!probes[i]->reachable) result << sets[static_cast<qsizetype>(i)];
  }
  co_return result;  // the manager takes its replies with it
}
