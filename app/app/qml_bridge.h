#pragma once

#include "core/l10n/l.h"

#include <QObject>
#include <QString>

class Registry;

// What QML sees of the client logic: the registry's state objects as singletons (the factory
// hands out the registry's own object, made on first use, so QML lookups are lookups by type)
// and the bilingual text helper.
namespace QmlBridge {
void registerTypes(Registry* registry);
}

// L for QML: L.t(ru, en), L.place(name), L.lang.
class LBridge : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString lang READ lang CONSTANT)
 public:
  using QObject::QObject;
  Q_INVOKABLE QString t(const QString& ru, const QString& en) const { return L::t(ru, en); }
  Q_INVOKABLE QString place(const QString& name) const { return L::place(name); }
  // Chooses the language ("ru", "en", anything else: the platform's).
  Q_INVOKABLE void init(const QString& code) const {
    L::init(code == QLatin1String("ru") || code == QLatin1String("en") ? std::optional<QString>(code)
                                                                       : std::nullopt);
  }
  QString lang() const { return appLangName(L::lang); }
};
