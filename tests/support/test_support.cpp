/*
 * Helpers the tests link in: paths into the build and tests trees from compile-time directories, a
 * plain-text reader and writer for a GLib key file of GSettings values, and an event-loop wait.
 * Both gsettings functions map a setting to a group and key through keyFilePlace and read through
 * keyFileLines, so what one writes the other finds.
 */
#include "test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

namespace testsupport {
QString builtProgram(const QString& relative) {
  return QStringLiteral(KELVRA_BINARY_DIR) + QLatin1Char('/') + relative;
}

QString testsPath(const QString& relative) {
  return QStringLiteral(KELVRA_TESTS_DIR) + QLatin1Char('/') + relative;
}

namespace {
// "org.gnome.system.proxy.http.host" → group "system/proxy/http", key "host" (the schemas'
// paths under /system/proxy/, stored from the file's root).
std::pair<QString, QString> keyFilePlace(const QString& setting) {
  QString path = setting;
  path.remove(QRegularExpression(QStringLiteral("^org\\.gnome\\.")))
      .replace(QLatin1Char('.'), QLatin1Char('/'));
  return {path.section(QLatin1Char('/'), 0, -2), path.section(QLatin1Char('/'), -1)};
}

QStringList keyFileLines(const QString& keyFile) {
  QFile f(keyFile);
  // A missing or unreadable file reads as no lines, so a get falls back to the defaults and a set
  // starts a new file.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
}
}  // namespace

QString gsettingsGet(const QString& keyFile, const QString& setting) {
  const auto [group, key] = keyFilePlace(setting);
  QString current;
  for (const QString& line : keyFileLines(keyFile)) {
    // The group is the text between '[' and the first ']'; the first line of that group whose name
    // before '=' matches wins, and everything after its first '=' is the value.
    if (line.startsWith(QLatin1Char('[')))
      current = line.mid(1, line.indexOf(QLatin1Char(']')) - 1);
    else if (current == group && line.section(QLatin1Char('='), 0, 0).trimmed() == key)
      return line.section(QLatin1Char('='), 1).trimmed();
  }
  return key == QLatin1String("mode")   ? QStringLiteral("'none'")
         : key == QLatin1String("port") ? QStringLiteral("0")
                                        : QStringLiteral("''");
}

void gsettingsSet(const QString& keyFile, const QString& setting, const QString& value) {
  const auto [group, key] = keyFilePlace(setting);
  // Trailing empty lines go first so an appended group follows the last content and the file ends
  // in one newline.
  QStringList lines = keyFileLines(keyFile);
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  const int header = int(lines.indexOf(QLatin1Char('[') + group + QLatin1Char(']')));
  if (header < 0) {
    lines << QLatin1Char('[') + group + QLatin1Char(']') << key + QLatin1Char('=') + value;
  } else {
    // Scans the group up to the next header: a line with the key is replaced, otherwise the key is
    // inserted at the group's end.
    int at = header + 1;
    while (at < lines.size() && !lines[at].startsWith(QLatin1Char('[')) &&
           lines[at].section(QLatin1Char('='), 0, 0).trimmed() != key)
      ++at;
    if (at < lines.size() && !lines[at].startsWith(QLatin1Char('[')))
      lines[at] = key + QLatin1Char('=') + value;
    else
      lines.insert(at, key + QLatin1Char('=') + value);
  }
  QFile f(keyFile);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!pred()) {
    // Checks once more at the deadline, so a condition that came true during the last wait still
    // counts.
    if (deadline.hasExpired()) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}
}  // namespace testsupport
