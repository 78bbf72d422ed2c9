#pragma once

#include "core/state/observable.h"

// The current tab of the main shell.
class NavState : public Observable {
  Q_OBJECT
  Q_PROPERTY(int index READ index NOTIFY changed)
 public:
  using Observable::Observable;
  int index() const { return _index; }
  // Switches to tab i; nothing happens when it is already shown.
  Q_INVOKABLE void go(int i) {
    if (i == _index) return;
    _index = i;
    notifyListeners();
  }

 private:
  int _index = 0;
};
