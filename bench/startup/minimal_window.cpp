/*
 * Measures the time from process start to the first frame of a minimal QML window. Exits with 1 if
 * the scene fails to load; otherwise the window and timer go to reportFirstSwapAndQuit before the
 * event loop starts.
 */
#include "ui/first_swap_report.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

int main(int argc, char* argv[]) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  QGuiApplication app(argc, argv);
  QQmlApplicationEngine engine;
  engine.load(QUrl(QStringLiteral("qrc:/Minimal.qml")));
  if (engine.rootObjects().isEmpty()) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  reportFirstSwapAndQuit(window, sinceStart);
  return app.exec();
}
