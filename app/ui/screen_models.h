#pragma once

#include "features/keys/keys_screen_model.h"
#include "features/servers/desktop_actions.h"
#include "features/servers/link_sheet_model.h"
#include "features/servers/servers_screen_model.h"

#include <QtQml/qqml.h>

// The desktop as the window sees it: the system clipboard and the system's URL opener.
class AppDesktopActions : public DesktopActions {
 public:
  static AppDesktopActions* instance();
  bool setClipboardText(const QString& text) override;
  QString clipboardText() const override;
  void openUrl(const QString& url) override;
};

// The screens' models as QML types: each screen makes its own, wired to the application's
// objects, when it is made (so a screen that is never shown costs nothing).
class ServersScreenItem : public ServersScreenModel {
  Q_OBJECT
  QML_NAMED_ELEMENT(ServersScreenModel)
 public:
  explicit ServersScreenItem(QObject* parent = nullptr);
};

class KeysScreenItem : public KeysScreenModel {
  Q_OBJECT
  QML_NAMED_ELEMENT(KeysScreenModel)
 public:
  explicit KeysScreenItem(QObject* parent = nullptr);
};

class LinkSheetItem : public LinkSheetModel {
  Q_OBJECT
  QML_NAMED_ELEMENT(LinkSheetModel)
 public:
  explicit LinkSheetItem(QObject* parent = nullptr);
};

// The list model's type, so that QML knows the rows property's members.
struct ServerListModelForeign {
  Q_GADGET
  QML_FOREIGN(ServerListModel)
  QML_ANONYMOUS
};
