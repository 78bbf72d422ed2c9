// The tray on a desktop that has one: the application, on a virtual X display and a private
// session bus, registers its StatusNotifierItem with the watcher this test runs; the item's
// icon and tooltip follow the connection, and its menu connects, disconnects, shows the
// window and quits, clicked through the menu's own D-Bus interface as a panel would.
#include "core/theme/app_colors.h"
#include "support/app_driver.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {
// The desktop's side of the tray: a watcher that a host has registered with, as a panel does.
class Watcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
 public:
  QStringList registered;  // "service" as the item gave it, with its sender
  QString sender;
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList items() const { return registered; }

 public slots:
  Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
    registered << service;
    sender = message.service();
  }
  Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) {}

 signals:
  Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& service);
  Q_SCRIPTABLE void StatusNotifierHostRegistered();
};

// A process of our own, ended with the test.
struct Child {
  QProcess process;
  ~Child() {
    if (process.state() != QProcess::NotRunning) {
      process.terminate();
      if (!process.waitForFinished(3000)) process.kill();
      process.waitForFinished(3000);
    }
  }
};

struct MenuItem {
  int id;
  QString label;
};

void readLayout(const QDBusArgument& arg, QList<MenuItem>* out) {
  int id = 0;
  QVariantMap props;
  arg.beginStructure();
  arg >> id >> props;
  if (props.contains(QStringLiteral("label")) && props.value(QStringLiteral("visible"), true).toBool())
    out->append({id, props.value(QStringLiteral("label")).toString()});
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant child;
    arg >> child;
    readLayout(child.variant().value<QDBusArgument>(), out);
  }
  arg.endArray();
  arg.endStructure();
}

class Tray : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  Child bus, display;
  std::unique_ptr<QDBusConnection> connection;
  Watcher watcher;
  QString item;  // the item's bus name

  void SetUp() override {
    for (const char* tool : {"dbus-daemon", "Xvfb"})
      if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
        GTEST_SKIP() << tool << " is not installed";
    // A private session bus.
    QFile config(dir.filePath(QStringLiteral("bus.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(
        QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
            .arg(dir.path())
            .toUtf8());
    config.close();
    bus.process.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
    ASSERT_TRUE(testsupport::waitUntil([&] { return bus.process.canReadLine(); }, 10000));
    const QString address = QString::fromUtf8(bus.process.readLine()).trimmed();
    // A virtual display of its own (Xvfb picks a free number and tells it).
    display.process.start(QStringLiteral("Xvfb"),
                          {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1280x900x24")});
    ASSERT_TRUE(testsupport::waitUntil([&] { return display.process.canReadLine(); }, 10000));
    displayName = QLatin1Char(':') + QString::fromUtf8(display.process.readLine()).trimmed();

    connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        address, QStringLiteral("tray-test-%1").arg(QCoreApplication::applicationPid())));
    ASSERT_TRUE(connection->isConnected());
    ASSERT_TRUE(connection->registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    ASSERT_TRUE(connection->registerObject(
        QStringLiteral("/StatusNotifierWatcher"), &watcher,
        QDBusConnection::ExportScriptableContents | QDBusConnection::ExportAllProperties));
    busAddress = address;
  }

  QProcessEnvironment appEnvironment(AppDriver& app) {
    QProcessEnvironment env = app.process().processEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), displayName);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
  }

  QVariant property(const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const QDBusMessage reply = connection->call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  }

  // The tooltip's title and text, joined.
  QString tooltip() {
    const QDBusArgument arg = property(QStringLiteral("ToolTip")).value<QDBusArgument>();
    QString icon, title, text;
    arg.beginStructure();
    arg >> icon;
    arg.beginArray();
    while (!arg.atEnd()) {
      int w, h;
      QByteArray bytes;
      arg.beginStructure();
      arg >> w >> h >> bytes;
      arg.endStructure();
    }
    arg.endArray();
    arg >> title >> text;
    arg.endStructure();
    return title + QLatin1Char('|') + text;
  }

  // The colour of the icon's status square (its bottom-right corner), from the largest pixmap.
  QColor statusColour() {
    const QDBusArgument arg = property(QStringLiteral("IconPixmap")).value<QDBusArgument>();
    QImage best;
    arg.beginArray();
    while (!arg.atEnd()) {
      int w = 0, h = 0;
      QByteArray bytes;
      arg.beginStructure();
      arg >> w >> h >> bytes;
      arg.endStructure();
      if (w <= best.width() || bytes.size() != w * h * 4) continue;
      // ARGB32 in network byte order.
      QImage image(w, h, QImage::Format_ARGB32);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + (y * w + x) * 4;
          image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
        }
      best = image;
    }
    arg.endArray();
    if (best.isNull()) return {};
    return best.pixelColor(best.width() - best.width() / 8, best.height() - best.height() / 8);
  }

  QList<MenuItem> menu() {
    const QString path = property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    QDBusMessage call = QDBusMessage::createMethodCall(item, path, QStringLiteral("com.canonical.dbusmenu"),
                                                       QStringLiteral("GetLayout"));
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = connection->call(call, QDBus::Block, 5000);
    QList<MenuItem> items;
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
      readLayout(reply.arguments().at(1).value<QDBusArgument>(), &items);
    return items;
  }

  QStringList labels() {
    QStringList out;
    for (const MenuItem& i : menu()) out << i.label;
    return out;
  }

  // Clicks the menu item with this label, as a panel does.
  bool click(const QString& label) {
    const QString path = property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    for (const MenuItem& i : menu()) {
      if (i.label != label) continue;
      QDBusMessage event = QDBusMessage::createMethodCall(
          item, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
      event << i.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
      return connection->call(event, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }
    return false;
  }

  QString displayName, busAddress;
};

// The icon is scaled by the panel's request: colours are compared with some room.
bool near(const QColor& a, QRgb b) {
  return std::abs(a.red() - qRed(b)) < 48 && std::abs(a.green() - qGreen(b)) < 48 &&
         std::abs(a.blue() - qBlue(b)) < 48;
}
}  // namespace

TEST_F(Tray, FollowsTheConnectionAndOffersItsActions) {
  AppDriver app;
  app.process().setProcessEnvironment(appEnvironment(app));
  ASSERT_TRUE(app.start(30000));
  // The tray is made a moment after the first frame.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !watcher.registered.isEmpty(); }, 20000))
      << "the application registered no StatusNotifierItem";
  item = watcher.registered.first();
  if (!item.startsWith(QLatin1Char(':')) && !connection->interface()->isServiceRegistered(item))
    item = watcher.sender;

  EXPECT_EQ(property(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
  EXPECT_TRUE(tooltip().contains(QLatin1String("Kelvra VPN"))) << tooltip().toStdString();
  EXPECT_TRUE(near(statusColour(), AppColors::red)) << statusColour().name().toStdString();
  EXPECT_EQ(labels(), (QStringList{"Connect", "Show window", "Quit"}));

  // A demo connection (the guest's) turns the icon green and offers Disconnect.
  ASSERT_TRUE(app.send({{"hook", "demo"}, {"arg", "go"}}).value("ok").toBool());
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        return app.send({{"cmd", "state"}}).value("state").toObject().value("connectionState") == "connected";
      },
      20000));
  ASSERT_TRUE(testsupport::waitUntil([&] { return labels().value(0) == QLatin1String("Disconnect"); }, 10000))
      << labels().join(", ").toStdString();
  EXPECT_TRUE(testsupport::waitUntil([&] { return near(statusColour(), AppColors::green); }, 5000))
      << statusColour().name().toStdString();

  // Disconnect from the tray.
  ASSERT_TRUE(click(QStringLiteral("Disconnect")));
  EXPECT_TRUE(testsupport::waitUntil(
      [&] {
        return app.send({{"cmd", "state"}}).value("state").toObject().value("connectionState") ==
               "disconnected";
      },
      10000));
  EXPECT_TRUE(testsupport::waitUntil([&] { return labels().value(0) == QLatin1String("Connect"); }, 10000));

  // Closing the window keeps the application in the tray; Show window brings it back.
  ASSERT_TRUE(app.send({{"cmd", "closeWindow"}}).value("ok").toBool());
  EXPECT_TRUE(testsupport::waitUntil(
      [&] {
        return !app.send({{"cmd", "state"}}).value("state").toObject().value("windowVisible").toBool(true);
      },
      5000));
  EXPECT_EQ(app.process().state(), QProcess::Running);
  ASSERT_TRUE(click(QStringLiteral("Show window")));
  EXPECT_TRUE(testsupport::waitUntil(
      [&] {
        return app.send({{"cmd", "state"}}).value("state").toObject().value("windowVisible").toBool();
      },
      5000));

  // Quit ends the application.
  // (A quit that asks the windows to close first would be refused by the hiding window.)
  ASSERT_TRUE(click(QStringLiteral("Quit")));
  EXPECT_TRUE(testsupport::waitUntil([&] { return app.process().state() == QProcess::NotRunning; }, 15000));
  EXPECT_EQ(app.process().exitCode(), 0);
}

#include "tray_test.moc"
