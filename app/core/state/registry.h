#pragma once

#include "observable.h"

#include <QPointer>

#include <functional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

// The app-wide registry: one state object per type, looked up by type. Objects are either
// handed in (owned by whoever made them) or created lazily on their first lookup from a
// factory (then owned by the registry and disposed with it, newest first).
class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
  ~Registry() { disposeOwned(); }

  // Registers an object made elsewhere under type T. The registry never disposes it.
  template <class T>
  void put(T* object) {
    Slot& slot = _slot(typeid(T));
    slot.object = object;
    slot.owned = false;
  }

  // Registers a factory for type T; the object is made at its first lookup.
  template <class T>
  void putLazy(std::function<T*()> factory) {
    Slot& slot = _slot(typeid(T));
    slot.factory = [factory]() -> Observable* { return factory(); };
    slot.owned = true;
  }

  template <class T>
  bool has() const {
    return _slots.count(typeid(T)) != 0;
  }

  // True once the object of T exists (handed in, or made by a lookup).
  template <class T>
  bool created() const {
    auto it = _slots.find(typeid(T));
    return it != _slots.end() && it->second.object != nullptr;
  }

  // Lookup without listening ("read"). Makes a lazy object on first use.
  template <class T>
  T* read() {
    auto it = _slots.find(typeid(T));
    if (it == _slots.end()) throw std::logic_error(std::string("not registered: ") + typeid(T).name());
    Slot& slot = it->second;
    if (!slot.object && slot.factory) {
      slot.object = slot.factory();
      _creationOrder.push_back(slot.object);
    }
    return static_cast<T*>(slot.object);
  }

  // Lookup and listen ("watch"): onChange runs on every notification of the object until
  // context is destroyed.
  template <class T>
  T* watch(QObject* context, std::function<void()> onChange) {
    T* object = read<T>();
    const auto id = object->addListener(std::move(onChange));
    QPointer<Observable> guard(object);
    QObject::connect(context, &QObject::destroyed, object, [guard, id] {
      if (guard) guard->removeListener(id);
    });
    return object;
  }

  // Disposes the objects this registry made, newest first. Handed-in objects stay.
  void disposeOwned() {
    for (auto it = _creationOrder.rbegin(); it != _creationOrder.rend(); ++it) {
      (*it)->dispose();
      delete *it;
    }
    _creationOrder.clear();
    for (auto& [type, slot] : _slots)
      if (slot.owned) slot.object = nullptr;
  }

 private:
  struct Slot {
    Observable* object = nullptr;
    std::function<Observable*()> factory;
    bool owned = false;
  };
  Slot& _slot(const std::type_info& type) {
    if (_slots.count(type) == 0) _order.push_back(type);
    return _slots[type];
  }

  std::unordered_map<std::type_index, Slot> _slots;
  std::vector<std::type_index> _order;
  std::vector<Observable*> _creationOrder;
};
