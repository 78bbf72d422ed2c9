#pragma once

#include "core/storage/app_prefs.h"
#include "core/storage/secure_store.h"
#include "features/auth/auth_state.h"
#include "features/client/client_graph.h"
#include "features/servers/servers_state.h"

#include <QTemporaryDir>

#include <memory>

class DesktopBridge;

namespace testsupport {
// The client's stores for a test, all inside one temporary folder: a file credential store,
// preferences, a guest account and the server catalogue, with a closed API port so that
// nothing reaches out.
struct GuestStores {
  std::unique_ptr<SecureStore> store;
  std::unique_ptr<AppPrefs> prefs;
  std::unique_ptr<AuthState> auth;
  std::unique_ptr<ServersState> servers;
};
GuestStores openGuestStores(const QTemporaryDir& dir, DesktopBridge* bridge);

// The client's whole object graph for a test, built where the application builds it: the
// credential store and preferences in `dir`, a closed API port, a guest account; `options`
// brings the host, the clock, the service's settings and the flow's outside world.
struct GuestClient {
  std::unique_ptr<SecureStore> store;
  std::unique_ptr<AppPrefs> prefs;
  std::unique_ptr<ClientGraph> graph;
};
GuestClient openGuestClient(const QTemporaryDir& dir, ClientGraph::Options options = {});

// The connection service's settings without the credential store: no application bypasses the
// tunnel and the kill switch is off.
DesktopVlessService::Settings plainServiceSettings();
}  // namespace testsupport
