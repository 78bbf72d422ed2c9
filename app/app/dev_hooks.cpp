/*
 * Defines the shared hook storage, all empty at start. clearSlots empties the four callable slots
 * but keeps rootKey, the state providers and the commands.
 */
#include "dev_hooks.h"

QQuickItem* DevHooks::rootKey = nullptr;
std::function<void(int)> DevHooks::goTab;
std::function<void(const QString&)> DevHooks::demo;
std::function<void(const QString&)> DevHooks::open;
std::function<QString(const QString&)> DevHooks::importKeys;
std::vector<std::function<void(QJsonObject&)>> DevHooks::stateProviders;
std::map<QString, std::function<QJsonObject(const QJsonObject&)>> DevHooks::commands;

void DevHooks::clearSlots() {
  goTab = nullptr;
  demo = nullptr;
  open = nullptr;
  importKeys = nullptr;
}
