// kelvractl notify-reminder: what a plan reminder's systemd timer runs when it fires. Not meant
// for people: the arguments are written by the application when it schedules the reminder.
#include "command.h"

#include "core/l10n/l.h"
#include "core/notifications/reminder_notifier.h"

namespace {
int notifyReminder(const QStringList& args) {
  QString title, body, open;
  // Arguments are read as name/value pairs, and unknown names (including --lang) are skipped. With
  // an odd count, the final lone word is never read.
  for (int i = 0; i + 1 < args.size(); i += 2) {
    const QString& name = args[i];
    const QString& value = args[i + 1];
    if (name == QLatin1String("--title"))
      title = value;
    else if (name == QLatin1String("--body"))
      body = value;
    else if (name == QLatin1String("--open"))
      open = value;
  }
  const auto decodedTitle = ReminderNotifier::decode(title);
  const auto decodedBody = ReminderNotifier::decode(body);
  // The title and body must both decode, and the decoded title must not be empty; an empty body is
  // allowed.
  if (args.size() % 2 != 0 || !decodedTitle || !decodedBody || decodedTitle->isEmpty()) {
    cliErr(QStringLiteral(
        "usage: kelvractl notify-reminder --lang ru|en --title B64 --body B64 --open PROGRAM"));
    return 2;
  }
  ReminderNotifier::Options options;
  options.title = *decodedTitle;
  options.body = *decodedBody;
  // The label follows the language that main set before running the command.
  options.actionLabel = L::t("Открыть тарифы", "Open plans");
  options.openProgram = open;
  const QString wait = qEnvironmentVariable("KELVRA_REMINDER_WAIT_MS");
  // The environment variable overrides the wait; a non-numeric value makes toInt() return 0.
  if (!wait.isEmpty()) options.waitMs = wait.toInt();
  return ReminderNotifier::run(options);
}

const bool registered =
    CliRegistry::add({QStringLiteral("notify-reminder"),
                      QStringLiteral("notify-reminder --lang L --title T --body B --open PROGRAM"),
                      QStringLiteral("show a plan reminder (run by its timer)"), notifyReminder});
}  // namespace
