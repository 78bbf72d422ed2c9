#include "observable.h"

#include <algorithm>

Observable::Observable(QObject* parent) : QObject(parent) {}

Observable::~Observable() = default;

Observable::ListenerId Observable::addListener(Listener listener) {
  auto reg = std::make_shared<Registration>();
  reg->id = _nextId++;
  reg->fn = std::move(listener);
  _listeners.push_back(reg);
  return reg->id;
}

void Observable::removeListener(ListenerId id) {
  auto it = std::find_if(_listeners.begin(), _listeners.end(), [id](const auto& r) { return r->id == id; });
  if (it == _listeners.end()) return;
  (*it)->removed = true;
  _listeners.erase(it);
}

void Observable::notifyListeners() {
  if (_disposed) return;
  // Work on a snapshot: listeners added during the run wait for the next notification,
  // removed ones are skipped through their flag.
  const auto snapshot = _listeners;
  for (const auto& reg : snapshot) {
    if (!reg->removed && reg->fn) reg->fn();
    if (_disposed) return;
  }
  emit changed();
}

void Observable::dispose() {
  for (auto& reg : _listeners) reg->removed = true;
  _listeners.clear();
  _disposed = true;
}
