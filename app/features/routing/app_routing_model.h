#pragma once

#include "core/state/async_queue_lock.h"
#include "features/settings/screen_env.h"
#include "platform/host.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class AppPrefs;

// The routing screen: the domain routing mode with its list of domains (kept in the
// preferences), and the installed applications with the set of those that bypass the VPN
// (kept by AppRoutingStore). Applications load once when the model is made; the bypass set
// shown is the model's own copy, changed before each write, and writes run one after another
// so that the stored record ends up holding every change.
class AppRoutingModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(bool tunnel READ tunnel NOTIFY changed)
  Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
  Q_PROPERTY(QVariantList bypassRows READ bypassRows NOTIFY changed)
  Q_PROPERTY(QVariantList appRows READ appRows NOTIFY changed)
  Q_PROPERTY(bool showBypassGroup READ showBypassGroup NOTIFY changed)
  Q_PROPERTY(QString bypassLabel READ bypassLabel NOTIFY changed)
  Q_PROPERTY(QString appsLabel READ appsLabel NOTIFY changed)
  Q_PROPERTY(int modeIndex READ modeIndex NOTIFY changed)
  Q_PROPERTY(QStringList modeLabels READ modeLabels CONSTANT)
  Q_PROPERTY(QString modeNote READ modeNote NOTIFY changed)
  Q_PROPERTY(QStringList domains READ domains NOTIFY changed)
  Q_PROPERTY(QString domainError READ domainError NOTIFY changed)
 public:
  struct AppEntry {
    QString path;
    QString name;
    QString id;  // the bundle identifier, or the path when it is empty
  };
  using ListApps = std::function<QCoro::Task<QList<DesktopApp>>()>;

  explicit AppRoutingModel(QObject* parent = nullptr);
  // `listApps` stands in for the host (tests); default: the bridge's listApps.
  AppRoutingModel(ScreenEnv env, ListApps listApps, QObject* parent = nullptr);
  ~AppRoutingModel() override;

  bool loading() const { return _loading; }
  QString error() const { return _error; }
  QString subtitle() const;
  bool tunnel() const;
  QString search() const { return _search; }
  void setSearch(const QString& text);
  QVariantList bypassRows() const;
  QVariantList appRows() const;
  bool showBypassGroup() const { return !_bypass.isEmpty() && _search.isEmpty() && !_loading; }
  QString bypassLabel() const;
  QString appsLabel() const;
  int modeIndex() const;
  QStringList modeLabels() const;
  QString modeNote() const;
  QStringList domains() const;
  QString domainError() const { return _domainError; }

  const QList<AppEntry>& entries() const { return _entries; }
  const QStringList& bypass() const { return _bypass; }
  // Entries matching the search text (name or id, case-insensitively).
  QList<AppEntry> matching() const;

  // On: the app goes through the VPN (leaves the bypass set); off: it bypasses. An entry
  // without a path cannot be switched.
  Q_INVOKABLE void toggle(const QString& path, bool throughVpn);
  Q_INVOKABLE void setMode(int index);
  // True when the domain was added; otherwise domainError says why.
  Q_INVOKABLE bool addDomain(const QString& text);
  Q_INVOKABLE void removeDomain(const QString& domain);
  Q_INVOKABLE void clearDomainError();

  QCoro::Task<void> load();
  // Completes when every write started so far has finished.
  QCoro::Task<void> settle();

 signals:
  void changed();

 private:
  AppPrefs* _prefs() const;
  QCoro::Task<void> _write(QString path, bool throughVpn);
  QVariantMap _row(const AppEntry& e, bool last) const;

  ScreenEnv _env;
  ListApps _listApps;
  bool _loading = true;
  QString _error;
  QList<AppEntry> _entries;
  QStringList _bypass;
  QString _search;
  QString _domainError;
  // Shared with the writes in flight, which may outlive the model.
  std::shared_ptr<AsyncQueueLock> _writes;
  QMetaObject::Connection _prefsConnection;
};
