#pragma once

#include "features/settings/screen_env.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

struct ReferralInfo;

// The referral sheet: loading, then the link and counters or an error (no retry). `copied`
// only ever goes from off to on.
class ReferralModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool hasLink READ hasLink NOTIFY changed)
  Q_PROPERTY(QString link READ linkText NOTIFY changed)
  Q_PROPERTY(int invited READ invited NOTIFY changed)
  Q_PROPERTY(int paid READ paid NOTIFY changed)
  Q_PROPERTY(int daysEarned READ daysEarned NOTIFY changed)
  Q_PROPERTY(bool copied READ copied NOTIFY changed)
  Q_PROPERTY(QString shareUrl READ shareUrl NOTIFY changed)
 public:
  using Fetch = std::function<QCoro::Task<ReferralInfo>()>;

  explicit ReferralModel(QObject* parent = nullptr);
  // `fetch` stands in for the service (tests); the load starts at once.
  ReferralModel(ScreenEnv env, Fetch fetch, QObject* parent = nullptr);

  bool loading() const { return _loading; }
  QString error() const { return _error; }
  bool hasLink() const { return !_link.isEmpty(); }
  QString linkText() const { return _link.isEmpty() ? QStringLiteral("—") : _link; }
  int invited() const { return _invited; }
  int paid() const { return _paid; }
  int daysEarned() const { return _days; }
  bool copied() const { return _copied; }
  QString shareUrl() const;

  // The link went to the clipboard.
  Q_INVOKABLE void markCopied();
  QCoro::Task<void> load();

 signals:
  void changed();

 private:
  ScreenEnv _env;
  Fetch _fetch;
  bool _loading = true;
  QString _error;
  QString _link;
  int _invited = 0;
  int _paid = 0;
  int _days = 0;
  bool _copied = false;
};
