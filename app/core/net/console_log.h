#pragma once

#include "core/state/observable.h"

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

  explicit ConsoleLog(QObject* parent = nullptr);

  void add(const QString& text, ConsoleTone tone = ConsoleTone::info);
  void ok(const QString& text) { add(text, ConsoleTone::ok); }
  void warn(const QString& text) { add(text, ConsoleTone::warn); }
  void err(const QString& text) { add(text, ConsoleTone::err); }

  // A copy of all entries, oldest first.
  QVector<ConsoleEntry> entries() const;
  // The newest n entries, oldest first.
  QVector<ConsoleEntry> tail(int n) const;
  // The newest n entries as {time, tone, text} maps, for the screens.
  Q_INVOKABLE QVariantList tailForView(int n) const;

 private:
  std::deque<ConsoleEntry> _entries;
};
