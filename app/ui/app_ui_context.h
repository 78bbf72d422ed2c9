#pragma once

#include "features/home/ui_context.h"

#include <QPointer>
#include <QQuickWindow>

// The window's side of a flow started from the shell: choice dialogs as sheets (narrow) or
// centred dialogs (wide) through the overlay host, notices as snack bars, routes pushed over
// the shell, addresses opened by the desktop. A context counts as shown as long as its
// window exists; the frame's rebuild (a language change) ends open dialogs without a choice.
class AppUiContext : public UiContext {
 public:
  explicit AppUiContext(QQuickWindow* window);

  bool isShown() const override;
  QCoro::Task<std::optional<QString>> choose(ChoiceDialog dialog) override;
  void showNotice(const QString& text, std::optional<NoticeAction> action = std::nullopt) override;
  QCoro::Task<void> pushRoute(QString route) override;
  void openUrl(const QString& url) override;

  // The dialog as the QML dialog "Choice" takes it (title, body, footnote, buttons).
  static QVariantMap dialogProps(const ChoiceDialog& dialog);

 private:
  QPointer<QQuickWindow> _window;
};
