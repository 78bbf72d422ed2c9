/*
 * Keeps the event console's rolling history. The constructor seeds it with the platform's first
 * line, add() appends time-stamped entries and trims the oldest beyond kCapacity, and the readers
 * copy out of the deque.
 */
#include "console_log.h"

#include "core/config/platform_words.h"

QString consoleToneName(ConsoleTone tone) {
  switch (tone) {
    case ConsoleTone::ok:
      return QStringLiteral("ok");
    case ConsoleTone::warn:
      return QStringLiteral("warn");
    case ConsoleTone::err:
      return QStringLiteral("err");
    case ConsoleTone::info:
      break;
  }
  return QStringLiteral("info");
}

ConsoleLog::ConsoleLog(ServiceClock* clock, QObject* parent)
    : Observable(parent), _clock(clock ? clock : ServiceClock::system()) {
  _entries.push_back({_clock->now(), PlatformWords::current().consoleFirstLine(), ConsoleTone::info});
  // The seed line counts, so a mark read right after construction excludes it from since().
  _added = 1;
}

void ConsoleLog::add(const QString& text, ConsoleTone tone) {
  _entries.push_back({_clock->now(), text, tone});
  ++_added;
  while (_entries.size() > static_cast<std::size_t>(kCapacity)) _entries.pop_front();
  notifyListeners();
}

QVector<ConsoleEntry> ConsoleLog::entries() const {
  return {_entries.begin(), _entries.end()};
}

QVector<ConsoleEntry> ConsoleLog::tail(int n) const {
  if (n <= 0) return {};
  const auto count = std::min<std::size_t>(static_cast<std::size_t>(n), _entries.size());
  return {_entries.end() - static_cast<std::ptrdiff_t>(count), _entries.end()};
}

QVector<ConsoleEntry> ConsoleLog::since(quint64 mark) const {
  // With _added at 70 and a mark of 5, 65 lines are new but only 60 are kept, so all 60 come back;
  // with a mark of 68 the newest 2 come back.
  return mark >= _added ? QVector<ConsoleEntry>()
                        : tail(static_cast<int>(std::min<quint64>(_added - mark, kCapacity)));
}

QVariantList ConsoleLog::tailForView(int n) const {
  QVariantList out;
  for (const auto& e : tail(n)) {
    out.append(QVariantMap{{QStringLiteral("time"), e.time.toString(QStringLiteral("HH:mm:ss"))},
                           {QStringLiteral("tone"), consoleToneName(e.tone)},
                           {QStringLiteral("text"), e.text}});
  }
  return out;
}
