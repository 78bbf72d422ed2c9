/*
 * Registers a driver command that creates every QML resource file once with the given engine and
 * collects both the engine's warnings and each component's creation errors. It returns the sorted
 * file list with those messages. The engine is held through a guard, so a command run after the
 * engine is gone answers with an error instead.
 */
#include "qml_check.h"

#include "app/dev_hooks.h"
#include "ui.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>

void QmlCheck::install(QQmlEngine* engine) {
  QPointer<QQmlEngine> guard(engine);
  DevHooks::commands[QStringLiteral("qmlcheck")] = [guard](const QJsonObject&) -> QJsonObject {
    if (!guard) return {{"ok", false}, {"error", "no engine"}};
    QJsonArray warnings;
    QJsonArray files;
    // The slot captures the local arrays by reference, so the connection must be dropped before
    // this lambda returns.
    const auto conn = QObject::connect(guard, &QQmlEngine::warnings, [&](const QList<QQmlError>& list) {
      for (const QQmlError& e : list) warnings.append(e.toString());
    });
    // Loading a frame registers its own overlay; the window's one is put back afterwards.
    QPointer<QObject> host = Ui::instance()->host();
    QDirIterator it(QStringLiteral(":/qml"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext()) paths << it.next();
    // Sorted so that files and warnings come out in the same order on every run.
    paths.sort();
    for (const QString& path : paths) {
      if (path.endsWith(QLatin1String("/Main.qml"))) continue;  // the window itself
      // The tray needs a desktop that offers one; elsewhere the window never makes it.
      if (path.endsWith(QLatin1String("/Tray.qml")) && !Ui::instance()->trayAvailable()) continue;
      const QUrl url(QStringLiteral("qrc") + path);
      QQmlComponent component(guard, url);
      QObject* object = component.create();
      if (!object) {
        for (const QQmlError& e : component.errors()) warnings.append(e.toString());
      } else {
        // Lets work the new object queued run while it still exists, so its late warnings are
        // caught too.
        QCoreApplication::processEvents();
        delete object;
      }
      files.append(path.mid(1));
    }
    QCoreApplication::processEvents();
    Ui::instance()->setHost(host);
    QObject::disconnect(conn);
    return {{"ok", true}, {"files", files}, {"warnings", warnings}};
  };
}
