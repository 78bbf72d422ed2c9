/*
 * Keeps update state inert on this platform: check and install finish at once, and the installer
 * is made lazily.
 */
#include "update_state.h"

UpdateState::~UpdateState() = default;

QCoro::Task<void> UpdateState::check() {
  co_return;
}

bool UpdateState::canInstallHere() const {
  return _info.has_value();
}

QCoro::Task<bool> UpdateState::install() {
  co_return false;
}

UpdateInstaller* UpdateState::installer() {
  if (!_installer) _installer = std::make_unique<UpdateInstaller>();
  return _installer.get();
}
