#pragma once

#include "core/state/observable.h"
#include "features/servers/server_list_model.h"

#include <QObject>
#include <QPointer>

#include <optional>

#include <QCoro/QCoroTask>

class AppFx;
class DesktopActions;
class NavState;
class ServersState;
class VpnService;

// The keys screen: the user's own share links, imported from pasted text or the clipboard,
// checked, renamed, removed and selected. Holds the screen's own state (importing, the message
// and its tone); the link input's text stays in the screen and comes in with each import.
class KeysScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(ServerListModel* rows READ rows CONSTANT)
  // A screen that is not shown (another tab) keeps its rows as they were and brings them up to
  // date when it is shown again.
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(bool importing READ importing NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(bool messageIsError READ messageIsError NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(bool hasKeys READ hasKeys NOTIFY changed)
  Q_PROPERTY(bool probing READ probing NOTIFY changed)
 public:
  struct Deps {
    ServersState* servers = nullptr;
    VpnService* vpn = nullptr;
    NavState* nav = nullptr;
    AppFx* fx = nullptr;  // absent: no feedback
    DesktopActions* desktop = nullptr;
  };
  explicit KeysScreenModel(Deps deps, QObject* parent = nullptr);
  ~KeysScreenModel() override;

  ServerListModel* rows() const { return _rows; }
  bool active() const { return _active; }
  void setActive(bool active);
  bool importing() const { return _importing; }
  QString message() const { return _message; }
  bool messageIsError() const { return _messageIsError; }
  QString subtitle() const;
  bool hasKeys() const { return _rows->count() > 0; }
  bool probing() const;

  // Add (and Return in the input): imports the keys found in the text. A blank text does
  // nothing; an import already running ignores it.
  Q_INVOKABLE void importText(const QString& text);
  // From clipboard: the clipboard's text goes into the input and is imported.
  Q_INVOKABLE void paste();
  Q_INVOKABLE void select(const QString& keyId);
  // Renames the key to the trimmed name; a blank name changes nothing.
  Q_INVOKABLE void rename(const QString& keyId, const QString& name);
  Q_INVOKABLE void remove(const QString& keyId);
  // Check: probes every key's server.
  Q_INVOKABLE void check();
  // Home — connect.
  Q_INVOKABLE void goHome();
  // Once after the screen's first frame: every key gets a latency or a no-answer mark.
  Q_INVOKABLE void shown();

  QCoro::Task<void> runImport(QString text);

 signals:
  void changed();
  void activeChanged();
  // The input's text is to become this (From clipboard).
  void inputReplaced(const QString& text);
  // The import took keys from the input: empty it.
  void inputCleared();

 private:
  void _rebuild();
  bool _active = true;
  bool _stale = false;  // something changed while not active
  void _setMessage(const QString& text, bool isError);
  // The import; true when keys were added.
  QCoro::Task<bool> _importCounting(QString text);
  // Waits for a change of the stored keys; a store that refuses it shows as the message.
  QCoro::Task<void> _storing(QCoro::Task<void> change);

  Deps _deps;
  QPointer<ServersState> _servers;
  QPointer<VpnService> _vpn;
  ServerListModel* _rows;
  // What the rows were made from. Probe results land while a check runs and are announced
  // when it ends, so the rows follow the list, the warnings, the selection, the online key
  // and the end of each check.
  struct Shown {
    QList<VpnServerInfo> keys;
    QHash<QString, QStringList> warnings;
    QString selectedId;
    QString onlineId;
    bool probing = false;
    int lang = -1;
  };
  std::optional<Shown> _shownInputs;
  bool _importing = false;
  QString _message;
  bool _messageIsError = false;
  Observable::ListenerId _serversListener = 0;
  Observable::ListenerId _vpnListener = 0;
  bool _shown = false;
};
