#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

// One button of a choice dialog.
struct ChoiceButton {
  enum class Style { solid, outline, text };
  QString id;     // what choose() answers when it is pressed; empty: closes without a choice
  QString label;  // already in the current language
  Style style = Style::solid;
  QString icon;  // icon name for the kit ("lock_open", "power", "settings"), empty for none
};

// A dialog that asks the user to pick one of a few answers. The flow that asks writes every
// text; the screen only lays it out (a sheet on narrow windows, a dialog on wide ones).
struct ChoiceDialog {
  QString name;  // which dialog this is ("helper", "otherVpn", "guest"), for tests and the driver
  QString title;
  QString body;
  QVector<ChoiceButton> buttons;
  QString footnote;  // small centred text under the buttons; empty for none
};

// An optional action on a notice ("Plans" → switch tab).
struct NoticeAction {
  QString label;
  std::function<void()> run;
};

// What a flow started from a screen may do with that screen: ask, tell, navigate. The QML side
// implements it for the screen that started the flow; tests use a scripted one. Every flow
// checks isShown() after each wait and drops what it would have done for a screen that is
// gone.
class UiContext {
 public:
  virtual ~UiContext() = default;

  // The screen behind this context is still mounted.
  virtual bool isShown() const = 0;
  // Shows the dialog and completes with the id of the pressed button; absent when the dialog
  // was closed without a choice (or the screen went away).
  virtual QCoro::Task<std::optional<QString>> choose(ChoiceDialog dialog) = 0;
  // A transient notice at the bottom of the screen, optionally with one action.
  virtual void showNotice(const QString& text, std::optional<NoticeAction> action = std::nullopt) = 0;
  // Pushes a route of the navigation stack ("/login") and completes when it is closed again.
  virtual QCoro::Task<void> pushRoute(QString route) = 0;
  // Opens an address in the system's handler (browser, settings pane); failures are ignored.
  virtual void openUrl(const QString& url) = 0;
};
