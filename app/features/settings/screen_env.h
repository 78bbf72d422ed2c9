#pragma once

#include "core/state/registry.h"

#include <functional>
#include <memory>

class DesktopBridge;
class SecureStore;
class UiContext;

// What the settings, routing and FAQ view models reach outside themselves. The window's root
// fills the process-wide one before any screen is made; tests hand their own to each model.
struct ScreenEnv {
  Registry* registry = nullptr;  // AuthState, AppPrefs, AppFx, VpnService, ConnectFlow, NavState
  DesktopBridge* bridge = nullptr;
  SecureStore* secure = nullptr;  // null: the process's shared store
  // The window's screen context for flows that ask the user (the helper installation).
  std::function<std::shared_ptr<UiContext>()> uiContext;

  // The registry's object of T; null without a registry or when T is not registered.
  template <class T>
  T* find() const {
    return registry && registry->has<T>() ? registry->read<T>() : nullptr;
  }

  static ScreenEnv& current();
};
