#pragma once

#include "core/state/observable.h"
#include "core/vpn/service_clock.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVector>

#include <deque>

enum class ConsoleTone { info, ok, warn, err };

QString consoleToneName(ConsoleTone tone);

// One line of the event console; immutable.
struct ConsoleEntry {
  QDateTime time;
  QString text;
  ConsoleTone tone = ConsoleTone::info;
};

// The short user-visible history of what the client did: the newest 60 lines, oldest first,
// kept in memory only. Lines are already in the language of the moment they were added.
class ConsoleLog : public Observable {
  Q_OBJECT
 public:
  static constexpr int kCapacity = 60;

  // Lines are stamped with `clock`'s time (null: the wall clock).
  explicit ConsoleLog(ServiceClock* clock = nullptr, QObject* parent = nullptr);

  void add(const QString& text, ConsoleTone tone = ConsoleTone::info);
  void ok(const QString& text) { add(text, ConsoleTone::ok); }
  void warn(const QString& text) { add(text, ConsoleTone::warn); }
  void err(const QString& text) { add(text, ConsoleTone::err); }

  // A copy of all entries, oldest first.
  QVector<ConsoleEntry> entries() const;
  // The newest n entries, oldest first.
  QVector<ConsoleEntry> tail(int n) const;
  // How many lines were ever added, the first one included. Two readings tell which lines
  // came in between (those still kept), whatever the clock did meanwhile.
  quint64 added() const { return _added; }
  // The lines added since `added()` read `mark`, oldest first.
  QVector<ConsoleEntry> since(quint64 mark) const;
  // The newest n entries as {time, tone, text} maps, for the screens.
  Q_INVOKABLE QVariantList tailForView(int n) const;

 private:
  ServiceClock* _clock;
  std::deque<ConsoleEntry> _entries;
  quint64 _added = 0;
};
