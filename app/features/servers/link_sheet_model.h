#pragma once

#include "core/api/api_client.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

class AppFx;
class AuthState;
class DesktopActions;

// The link sheet of a catalogue server: fetches the account's connection link for it once, when
// the sheet opens, for use in other client programs. Three states: loading, error (for good)
// and loaded, where the copied look, once on, stays on. A result that arrives after the sheet
// closed is dropped.
class LinkSheetModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString state READ state NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QString link READ link NOTIFY changed)
  Q_PROPERTY(QString subscriptionUrl READ subscriptionUrl NOTIFY changed)
  Q_PROPERTY(bool copied READ copied NOTIFY changed)
 public:
  struct Deps {
    AuthState* auth = nullptr;
    ApiConfig api = ApiConfig::fromBuildSettings();
    DesktopActions* desktop = nullptr;
  };
  enum class State { loading, error, loaded };

  explicit LinkSheetModel(Deps deps, QObject* parent = nullptr);

  QString state() const;
  State stateValue() const { return _state; }
  QString error() const { return _error; }
  QString link() const { return _link; }
  QString subscriptionUrl() const { return _subscriptionUrl; }
  bool copied() const { return _copied; }

  // Starts loading the link of this server (once; later calls do nothing).
  Q_INVOKABLE void open(const QString& serverId);
  // The sheet went away: what arrives later is dropped.
  Q_INVOKABLE void close() { _open = false; }
  // Puts the link on the clipboard; the button then keeps its copied look.
  Q_INVOKABLE void copy();
  // Opens the subscription page in the user's browser.
  Q_INVOKABLE void openSubscriptionPage();

  QCoro::Task<void> load(QString serverId);

 signals:
  void changed();

 private:
  Deps _deps;
  QPointer<AuthState> _auth;
  State _state = State::loading;
  QString _error;
  QString _link;
  QString _subscriptionUrl;
  bool _copied = false;
  bool _started = false;
  bool _open = true;
};
