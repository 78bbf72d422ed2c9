#pragma once

class QQmlEngine;

// The driver's {"cmd":"qmlcheck"}: creates every QML file of the window (but the window
// itself) once with the application's engine and reports each QML warning it caused, so a
// test can insist that every screen and control loads cleanly.
namespace QmlCheck {
void install(QQmlEngine* engine);
}
