/*
 * Shows one reminder through the freedesktop notification service and follows it. run connects a
 * NotificationWatch to ActionInvoked and NotificationClosed before calling Notify, keeps signals
 * that arrive before the id is known, replays those for the returned id, then waits on a nested
 * event loop until a click, a close or options.waitMs. A click goes to openPlans, which tries the
 * application's Tap method and otherwise starts the open program. encode and decode carry texts as
 * unpadded base64url of their UTF-8 bytes.
 */
#include "reminder_notifier.h"

#include "core/notifications/linux_notifications_backend.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>

#include <cstdio>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

void err(const QString& text) {
  std::fprintf(stderr, "[KelvraVPN] reminder: %s\n", qPrintable(text));
}

// Follows one notification until it is clicked, closed, or the wait runs out.
class NotificationWatch : public QObject {
  Q_OBJECT
 public:
  // Set by run from Notify's reply; until idKnown is true the signals cannot be matched to it.
  uint id = 0;
  bool idKnown = false;
  bool clicked = false;
  bool closed = false;
  // Signals for our id that came in before Notify's reply told us the id.
  QList<QPair<uint, QString>> early;

 Q_SIGNALS:
  void done();

 public Q_SLOTS:
  // Before the id is known every signal is kept whatever its id, because the service may emit for
  // our notification before Notify's reply is read; run filters them afterwards.
  void onAction(uint notification, const QString& action) {
    if (!idKnown) {
      early.append({notification, action});
      return;
    }
    if (notification != id) return;
    clicked = true;
    Q_UNUSED(action)
    emit done();
  }
  void onClosed(uint notification, uint reason) {
    Q_UNUSED(reason)
    if (!idKnown) {
      // A null action string marks the kept entry as a close when run replays it.
      early.append({notification, QString()});
      return;
    }
    if (notification != id) return;
    closed = true;
    emit done();
  }
};

// A click: the running application takes it over the bus; otherwise start it on the Plans tab.
void openPlans(QDBusConnection& bus, const QString& openProgram) {
  QDBusInterface app(QString::fromLatin1(LinuxNotificationsBackend::kBusService),
                     QString::fromLatin1(LinuxNotificationsBackend::kBusPath),
                     QString::fromLatin1(LinuxNotificationsBackend::kBusInterface), bus);
  // A running application has 3 seconds to answer before the program is started instead.
  app.setTimeout(3000);
  if (app.isValid()) {
    const QDBusMessage reply = app.call(QStringLiteral("Tap"), QStringLiteral("plans"));
    // Only a real reply counts as taken; an error reply or a timeout falls through to starting the
    // program.
    if (reply.type() == QDBusMessage::ReplyMessage) return;
  }
  if (openProgram.isEmpty() ||
      !QProcess::startDetached(openProgram, {QStringLiteral("--open"), QStringLiteral("plans")})) {
    err(QStringLiteral("could not start %1").arg(openProgram));
  }
}
}  // namespace

namespace ReminderNotifier {
// Only letters, digits, '-' and '_' reach the command line, since the url alphabet is used and the
// '=' padding is dropped.
QString encode(const QString& text) {
  return QString::fromLatin1(
      text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QString> decode(const QString& text) {
  const auto result = QByteArray::fromBase64Encoding(
      text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  // Any character outside the base64url alphabet makes the whole text refused.
  if (!result) return std::nullopt;
  // Bytes that are not valid UTF-8 refuse the text rather than being replaced.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8.decode(*result);
  if (utf8.hasError()) return std::nullopt;
  return decoded;
}

int run(const Options& options) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    err(QStringLiteral("no session bus"));
    return 1;
  }
  QDBusInterface notifications(kService, kPath, kInterface, bus);
  // Without the "actions" capability no click can come back, so the notification is shown with no
  // actions and run returns at once.
  const QDBusReply<QStringList> caps = notifications.call(QStringLiteral("GetCapabilities"));
  const bool actions = caps.isValid() && caps.value().contains(QStringLiteral("actions"));

  NotificationWatch watch;
  // Connected before Notify so that a signal sent right after showing is not missed.
  bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), &watch,
              SLOT(onAction(uint, QString)));
  bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), &watch,
              SLOT(onClosed(uint, uint)));

  // Quiet and unobtrusive: low urgency, no sound; the desktop entry lets the shell group it
  // with the application.
  const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue<uchar>(0)},
                          {QStringLiteral("suppress-sound"), true},
                          {QStringLiteral("desktop-entry"), QStringLiteral("kelvra-vpn")}};
  const QStringList actionList =
      actions ? QStringList{QStringLiteral("default"), options.actionLabel} : QStringList{};
  // Arguments in order: application name, replaces id 0 for a new notification, no icon, summary,
  // body, actions, hints, and an expiry of -1 that leaves the timeout to the server.
  const QDBusReply<uint> shown =
      notifications.call(QStringLiteral("Notify"), QStringLiteral("Kelvra VPN"), uint(0), QString(),
                         options.title, options.body, actionList, hints, int(-1));
  if (!shown.isValid()) {
    err(shown.error().message());
    return 1;
  }
  if (!actions) return 0;

  watch.id = shown.value();
  watch.idKnown = true;
  // Replays what arrived too early, keeping only entries for our id.
  for (const auto& [notification, action] : watch.early) {
    if (notification != watch.id) continue;
    (action.isNull() ? watch.closed : watch.clicked) = true;
  }
  if (!watch.clicked && !watch.closed) {
    QEventLoop loop;
    QObject::connect(&watch, &NotificationWatch::done, &loop, &QEventLoop::quit);
    // After waitMs the loop ends and a later click is no longer honoured.
    QTimer::singleShot(options.waitMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // The exit code stays 0 even when opening fails; that failure only goes to standard error.
  if (watch.clicked) openPlans(bus, options.openProgram);
  return 0;
}
}  // namespace ReminderNotifier

#include "reminder_notifier.moc"
