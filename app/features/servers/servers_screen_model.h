#pragma once

#include "core/state/observable.h"
#include "features/servers/server_list_model.h"

#include <QObject>
#include <QPointer>

#include <optional>

#include <QCoro/QCoroTask>

class AppFx;
class AuthState;
class ServersState;
class VpnService;

// The servers screen: the list of everything the user can connect to, filtered by the search
// text (the screen's only own state), and the screen's actions. Rebuilds its rows whenever the
// catalogue or the connection service notifies.
class ServersScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(ServerListModel* rows READ rows CONSTANT)
  // A screen that is not shown (another tab) keeps its rows as they were and brings them up to
  // date when it is shown again.
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
  Q_PROPERTY(bool stale READ stale NOTIFY changed)
 public:
  struct Deps {
    ServersState* servers = nullptr;
    VpnService* vpn = nullptr;
    AuthState* auth = nullptr;
    AppFx* fx = nullptr;  // absent: no feedback
  };
  explicit ServersScreenModel(Deps deps, QObject* parent = nullptr);
  ~ServersScreenModel() override;

  ServerListModel* rows() const { return _rows; }
  bool active() const { return _active; }
  void setActive(bool active);
  QString search() const { return _search; }
  void setSearch(const QString& text);
  QString subtitle() const { return _subtitle; }
  bool refreshing() const;
  bool stale() const;

  // Makes the entry with this id the selected one (select feedback first).
  Q_INVOKABLE void pick(const QString& serverId);
  // The refresh control and the stale-list notice's Retry: refresh, then measure again.
  Q_INVOKABLE void refresh();
  // Pulling the list down: refresh the catalogue only.
  Q_INVOKABLE void pullRefresh();
  // Once after the screen's first frame: measure what has not been measured yet.
  Q_INVOKABLE void shown();

  // The refresh control's work, for callers that wait for it.
  QCoro::Task<void> refreshAndProbe();

 signals:
  void changed();
  void activeChanged();
  void searchChanged();

 private:
  void _rebuild();
  bool _active = true;
  bool _stale = false;  // something changed while not active

  Deps _deps;
  QPointer<ServersState> _servers;
  QPointer<VpnService> _vpn;
  ServerListModel* _rows;
  // The inputs of the rows shown: the catalogue notifies for much that does not change them
  // (probe flags, each measured server), and with thousands of own keys a rebuild is not free.
  struct Shown {
    ServerRows::ServersInputs inputs;
    int lang = -1;
  };
  std::optional<Shown> _shownInputs;
  QString _search;
  QString _subtitle;
  Observable::ListenerId _serversListener = 0;
  Observable::ListenerId _vpnListener = 0;
  bool _shown = false;
};
