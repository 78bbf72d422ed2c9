#pragma once

class DesktopBridge;
class QQmlEngine;
class Registry;

// The view models of the settings, routing and FAQ screens, made by those screens in QML
// (module Kelvra.State), and what they reach: the registry, the host's bridge, the window's
// screen context, the application icons ("image://appicon/<path>").
namespace ScreenModels {
void registerTypes();
void install(Registry* registry, DesktopBridge* bridge);
void addImageProviders(QQmlEngine* engine, DesktopBridge* bridge);
}  // namespace ScreenModels
