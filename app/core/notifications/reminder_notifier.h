#pragma once

#include <QString>

#include <optional>

// What runs when a reminder's timer fires (`kelvractl notify-reminder`): shows the reminder as
// a freedesktop notification and waits for a click or for it to be closed. A click goes to the
// running application over the session bus; when none answers, the application is started
// with "--open plans".
namespace ReminderNotifier {
struct Options {
  QString title;
  QString body;
  QString actionLabel;               // the click action's label ("Open plans")
  QString openProgram;               // kelvra-vpn
  int waitMs = 12 * 60 * 60 * 1000;  // how long a click is still honoured
};

// Runs the event loop until done. Returns 0 when the notification was shown, 1 when it could
// not be (no session bus or no notification service); errors go to standard error.
int run(const Options& options);

// Texts cross the timer's command line in this form (base64url), so that no expansion on the
// way can alter them.
QString encode(const QString& text);
std::optional<QString> decode(const QString& text);
}  // namespace ReminderNotifier
