/*
 * Checks Observable's listener bookkeeping and the Registry that hands out shared objects.
 * Listeners run in order, a removal during notification takes effect at once, an addition waits
 * for the next round, and dispose drops everything. The registry makes lazy objects on first read
 * and disposes what it made when it is destroyed. It also ties watch listeners to a QObject's
 * lifetime.
 */
#include "core/state/observable.h"
#include "core/state/registry.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Observable, CallsListenersInRegistrationOrderAndCompletesBeforeReturning) {
  Observable o;
  std::vector<int> calls;
  o.addListener([&] { calls.push_back(1); });
  o.addListener([&] { calls.push_back(2); });
  o.addListener([&] { calls.push_back(1); });
  o.notifyListeners();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
}

TEST(Observable, ListenerRemovedDuringNotificationIsNotCalledByIt) {
  Observable o;
  std::vector<int> calls;
  Observable::ListenerId second = 0;
  o.addListener([&] {
    calls.push_back(1);
    // second is assigned before notifyListeners runs, so the first listener removes the right
    // registration.
    o.removeListener(second);
  });
  second = o.addListener([&] { calls.push_back(2); });
  o.notifyListeners();
  EXPECT_EQ(calls, (std::vector<int>{1}));
  o.notifyListeners();
  EXPECT_EQ(calls, (std::vector<int>{1, 1}));
}

TEST(Observable, ListenerAddedDuringNotificationWaitsForTheNextOne) {
  Observable o;
  int late = 0;
  bool added = false;
  o.addListener([&] {
    if (!added) {
      added = true;
      // The added flag makes sure only one late listener is ever registered.
      o.addListener([&] { ++late; });
    }
  });
  o.notifyListeners();
  EXPECT_EQ(late, 0);
  o.notifyListeners();
  EXPECT_EQ(late, 1);
}

TEST(Observable, RemoveDropsOneRegistrationAndDisposeDropsAll) {
  Observable o;
  int calls = 0;
  const auto a = o.addListener([&] { ++calls; });
  o.addListener([&] { ++calls; });
  // Only registration a goes; the other listener still runs once.
  o.removeListener(a);
  o.notifyListeners();
  EXPECT_EQ(calls, 1);
  o.dispose();
  EXPECT_TRUE(o.isDisposed());
  EXPECT_EQ(o.listenerCount(), 0u);
  o.notifyListeners();
  EXPECT_EQ(calls, 1);
}

TEST(Observable, EmitsChangedAfterListeners) {
  Observable o;
  std::vector<int> order;
  o.addListener([&] { order.push_back(1); });
  // The Qt signal fires only after every listener has run.
  QObject::connect(&o, &Observable::changed, [&] { order.push_back(2); });
  o.notifyListeners();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

namespace {
// Counts constructions and disposals so the registry's handling of a lazy object can be checked.
struct Counted : Observable {
  static inline int made = 0;
  static inline int disposed = 0;
  Counted() { ++made; }
  void dispose() override {
    ++disposed;
    Observable::dispose();
  }
};
struct HandedIn : Observable {};
struct Service : Observable {};
struct ServiceImpl : Service {};
}  // namespace

TEST(Registry, LazyObjectIsMadeOnceAtFirstLookupAndDisposedWithTheRoot) {
  Counted::made = Counted::disposed = 0;
  HandedIn handed;
  {
    Registry r;
    r.put<HandedIn>(&handed);
    r.putLazy<Counted>([] { return new Counted(); });
    EXPECT_EQ(Counted::made, 0);
    EXPECT_FALSE(r.created<Counted>());
    Counted* a = r.read<Counted>();
    Counted* b = r.read<Counted>();
    EXPECT_EQ(a, b);
    EXPECT_EQ(Counted::made, 1);
    EXPECT_EQ(r.read<HandedIn>(), &handed);
  }
  // The registry disposes the lazy object it made, but not the one handed in with put.
  EXPECT_EQ(Counted::disposed, 1);
  EXPECT_FALSE(handed.isDisposed());
}

TEST(Registry, InterfaceTypeLooksUpItsImplementation) {
  Registry r;
  int factories = 0;
  // Registered under the interface type; read<Service> returns the implementation, made only once.
  r.putLazy<Service>([&]() -> Service* {
    ++factories;
    return new ServiceImpl();
  });
  EXPECT_NE(dynamic_cast<ServiceImpl*>(r.read<Service>()), nullptr);
  EXPECT_EQ(r.read<Service>(), r.read<Service>());
  EXPECT_EQ(factories, 1);
}

TEST(Registry, WatchFollowsNotificationsUntilTheContextGoes) {
  Registry r;
  r.putLazy<Counted>([] { return new Counted(); });
  int seen = 0;
  auto* context = new QObject();
  Counted* c = r.watch<Counted>(context, [&] { ++seen; });
  c->notifyListeners();
  EXPECT_EQ(seen, 1);
  // Deleting the context ends the watch, so later notifications are not seen.
  delete context;
  c->notifyListeners();
  EXPECT_EQ(seen, 1);
}

TEST(Registry, UnregisteredTypeIsAnError) {
  Registry r;
  // Reading a type that was never registered throws std::logic_error.
  EXPECT_THROW(r.read<HandedIn>(), std::logic_error);
}
