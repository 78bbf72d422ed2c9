#pragma once

#include "core/state/observable.h"
#include "core/storage/domain_routing_rule.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSettings>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Every preference key of the client, declared once.
namespace PrefKeys {
inline constexpr const char* language = "ui_language";
inline constexpr const char* sounds = "fx_sounds";
inline constexpr const char* haptics = "fx_haptics";
inline constexpr const char* animations = "fx_animations";
inline constexpr const char* edgeGlow = "fx_edge_glow";
inline constexpr const char* desktopTunnel = "desktop_tunnel";
inline constexpr const char* autoConnect = "vpn_auto_connect";
inline constexpr const char* selectedServer = "vpn_selected_server";
inline constexpr const char* domainRouting = "vpn_domain_routing";
// Read and written by their own stores, not through AppPrefs.
inline constexpr const char* killSwitch = "vpn_kill_switch";
inline constexpr const char* notifyPlanExpiry = "notify_plan_expiry";
}  // namespace PrefKeys

// Organisation and application names of the per-user preference store; kelvractl uses the
// same ones so that both front ends share one set of settings.
namespace PrefStore {
inline constexpr const char* organization = "Kelvra";
inline constexpr const char* application = "KelvraVPN";
// Opens the per-user store (or the file named by KELVRA_PREFS_FILE, used by tests and
// scripted runs).
std::unique_ptr<QSettings> open();
}  // namespace PrefStore

// The user's settings. Reading never fails (defaults stand in); every setter notifies, also
// when the value did not change and also when the store could not be opened.
class AppPrefs : public Observable {
  Q_OBJECT
  Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
  Q_PROPERTY(bool sounds READ sounds WRITE setSounds NOTIFY changed)
  Q_PROPERTY(bool haptics READ haptics NOTIFY changed)
  Q_PROPERTY(bool animations READ animations WRITE setAnimations NOTIFY changed)
  Q_PROPERTY(bool edgeGlow READ edgeGlow WRITE setEdgeGlow NOTIFY changed)
  Q_PROPERTY(bool desktopTunnel READ desktopTunnel WRITE setDesktopTunnel NOTIFY changed)
  Q_PROPERTY(bool autoConnect READ autoConnect WRITE setAutoConnect NOTIFY changed)
  Q_PROPERTY(QString selectedServerId READ selectedServerIdOrEmpty NOTIFY changed)
 public:
  using StoreFactory = std::function<std::unique_ptr<QSettings>()>;

  explicit AppPrefs(StoreFactory factory = &PrefStore::open, QObject* parent = nullptr);
  ~AppPrefs() override;

  // Opens the store. On failure writes "[KelvraVPN] prefs unavailable: {error}" to the debug
  // output and keeps working with defaults.
  QCoro::Task<void> init();
  bool isOpen() const { return !_file.isEmpty(); }

  QString language() const;
  void setLanguage(const QString& value);
  bool sounds() const { return _getBool(PrefKeys::sounds, false); }
  void setSounds(bool v) { _setBool(PrefKeys::sounds, v); }
  bool haptics() const { return _getBool(PrefKeys::haptics, false); }
  bool animations() const { return _getBool(PrefKeys::animations, false); }
  void setAnimations(bool v) { _setBool(PrefKeys::animations, v); }
  bool edgeGlow() const { return _getBool(PrefKeys::edgeGlow, false); }
  void setEdgeGlow(bool v) { _setBool(PrefKeys::edgeGlow, v); }
  bool desktopTunnel() const { return _getBool(PrefKeys::desktopTunnel, true); }
  void setDesktopTunnel(bool v) { _setBool(PrefKeys::desktopTunnel, v); }
  bool autoConnect() const { return _getBool(PrefKeys::autoConnect, false); }
  void setAutoConnect(bool v) { _setBool(PrefKeys::autoConnect, v); }
  std::optional<QString> selectedServerId() const;
  QString selectedServerIdOrEmpty() const { return selectedServerId().value_or(QString()); }
  // Absent clears the selection.
  void setSelectedServerId(const std::optional<QString>& id);
  DomainRoutingRule domainRouting() const;
  void setDomainRouting(const DomainRoutingRule& rule);

 private:
  QVariant _value(const char* key) const { return _values.value(QLatin1String(key)); }
  bool _getBool(const char* key, bool fallback) const;
  void _setBool(const char* key, bool value);
  // Sets the value (absent: removes the key) in memory at once and on disk from the writer.
  void _write(const char* key, const QVariant& value);

  // Which write of each key is the newest: a write that a newer one of the same key overtook
  // is not applied (the newer one carries the value to the file).
  struct WriteOrder {
    std::mutex mutex;
    QHash<QString, quint64> newest;
    quint64 count = 0;
  };

  StoreFactory _factory;
  // The store's file, read once when opened. QSettings objects of one file in one process share
  // it behind one lock, which the writer holds while it syncs the file to disk, so the values
  // are read from _values here and the writer thread alone uses QSettings afterwards.
  QString _file;
  QSettings::Format _format = QSettings::IniFormat;
  // The stored values of this object's keys, with this run's changes.
  QHash<QString, QVariant> _values;
  std::shared_ptr<WriteOrder> _order = std::make_shared<WriteOrder>();
  std::unique_ptr<QThreadPool> _writer;
};
