#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Base of every app-wide state object. Listeners are plain callbacks kept in registration
// order; notifyListeners() calls them synchronously, so when it returns every listener has
// run. The Qt signal changed() is emitted after the listeners so that QML bindings can follow
// the same notifications.
class Observable : public QObject {
  Q_OBJECT
 public:
  using Listener = std::function<void()>;
  using ListenerId = std::uint64_t;

  explicit Observable(QObject* parent = nullptr);
  ~Observable() override;

  // Appends a registration; the same callback added twice is called twice.
  ListenerId addListener(Listener listener);
  // Removes one registration. A listener removed while a notification is running is not
  // called afterwards by that notification.
  void removeListener(ListenerId id);
  // Calls every listener registered at the moment of the call, in registration order.
  void notifyListeners();
  // Drops all listeners; a disposed object is not used again.
  virtual void dispose();

  bool isDisposed() const { return _disposed; }
  std::size_t listenerCount() const { return _listeners.size(); }

 signals:
  void changed();

 private:
  struct Registration {
    ListenerId id;
    Listener fn;
    bool removed = false;
  };
  std::vector<std::shared_ptr<Registration>> _listeners;
  ListenerId _nextId = 1;
  bool _disposed = false;
};
