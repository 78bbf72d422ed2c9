#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

class SecureStore;

// Which applications bypass the VPN: a JSON array of application paths under
// "vpnkelvra_blocked_apps" in the credential map. Stateless: every call goes to the store.
class AppRoutingStore {
 public:
  explicit AppRoutingStore(SecureStore* store) : _store(store) {}

  // The stored paths as an ordered set (order of first addition). Absent or empty text, text
  // that is not a JSON array, or an element that is not a text all give the empty set.
  QCoro::Task<QStringList> readBlockedPackages() const;
  // Removes `path` from the set when throughVpn is true, adds it (once) otherwise, and writes
  // the set back. Store failures pass to the caller.
  QCoro::Task<void> setRouteThroughVpn(QString path, bool throughVpn) const;

 private:
  SecureStore* _store;
};
