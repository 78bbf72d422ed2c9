#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QQuickItem;

// Debug hook holder for an outside debugging driver. The main shell refills the four slots
// on every render; nothing inside the application calls them.
struct DevHooks {
  // The outermost item of the window: what a screenshot captures.
  static QQuickItem* rootKey;

  static std::function<void(int)> goTab;
  static std::function<void(const QString&)> demo;
  static std::function<void(const QString&)> open;
  static std::function<QString(const QString&)> importKeys;

  // Contributors to the driver's "state" snapshot; each adds its own members.
  static std::vector<std::function<void(QJsonObject&)>> stateProviders;

  // Further driver commands by name ({"cmd": name, …}); each answers with its reply object.
  static std::map<QString, std::function<QJsonObject(const QJsonObject&)>> commands;

  static void clearSlots();
};
