/*
 * Carries a shell flow's requests to the window: choices become a "Choice" dialog through the Ui
 * overlay, notices and routes go to Ui, and addresses go to the desktop. Each awaited request
 * shares a Pending object between the coroutine and the callback or signal that ends it. The
 * coroutine awaits done only if Pending has not already finished, because the end can come before
 * it suspends. Every entry point except openUrl first checks that the window still exists.
 */
#include "app_ui_context.h"

#include "core/async/signal_wait.h"
#include "ui.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <QVariantList>

#include <memory>

namespace {
// Where a wait started from a callback stands: the callback may come before the coroutine
// suspends (a dialog that cannot be shown ends at once).
class Pending : public QObject {
  Q_OBJECT
 public:
  bool finished = false;
  std::optional<QString> result;
  // Only the first ending counts and later calls are ignored, so done is emitted at most once and
  // the stored result never changes.
  void finish(std::optional<QString> value) {
    if (finished) return;
    finished = true;
    result = std::move(value);
    emit done();
  }
 signals:
  void done();
};

// The solid case and any value not matched here both fall through to "solid".
QString styleName(ChoiceButton::Style style) {
  switch (style) {
    case ChoiceButton::Style::outline:
      return QStringLiteral("outline");
    case ChoiceButton::Style::text:
      return QStringLiteral("text");
    case ChoiceButton::Style::solid:
      break;
  }
  return QStringLiteral("solid");
}
}  // namespace

AppUiContext::AppUiContext(QQuickWindow* window) : _window(window) {}

bool AppUiContext::isShown() const {
  return !_window.isNull();
}

QVariantMap AppUiContext::dialogProps(const ChoiceDialog& dialog) {
  QVariantList buttons;
  for (const ChoiceButton& b : dialog.buttons) {
    buttons.append(QVariantMap{{QStringLiteral("id"), b.id},
                               {QStringLiteral("label"), b.label},
                               {QStringLiteral("style"), styleName(b.style)},
                               {QStringLiteral("icon"), b.icon}});
  }
  return {{QStringLiteral("name"), dialog.name},
          {QStringLiteral("title"), dialog.title},
          {QStringLiteral("body"), dialog.body},
          {QStringLiteral("footnote"), dialog.footnote},
          {QStringLiteral("buttons"), buttons}};
}

QCoro::Task<std::optional<QString>> AppUiContext::choose(ChoiceDialog dialog) {
  if (!isShown()) co_return std::nullopt;
  // Held by a shared_ptr so that the callback can still reach it when it runs after the coroutine
  // has ended.
  auto pending = std::make_shared<Pending>();
  Ui::instance()->showDialog(
      QStringLiteral("Choice"), dialogProps(dialog),
      [pending](std::optional<QString> choice) { pending->finish(std::move(choice)); });
  if (!pending->finished) co_await kelvra::nextSignal(pending.get(), &Pending::done);
  // The window can close while the dialog is open; then no choice is reported, even one already
  // stored.
  if (!isShown()) co_return std::nullopt;
  co_return pending->result;
}

void AppUiContext::showNotice(const QString& text, std::optional<NoticeAction> action) {
  if (!isShown()) return;
  if (action)
    Ui::instance()->notice(text, action->label, action->run);
  else
    Ui::instance()->notice(text);
}

QCoro::Task<void> AppUiContext::pushRoute(QString route) {
  if (!isShown()) co_return;
  auto pending = std::make_shared<Pending>();
  Pending* raw = pending.get();
  // Only the close of this exact route ends the wait. The connection has raw as its context, so it
  // is removed when the Pending object goes.
  QObject::connect(Ui::instance(), &Ui::routeClosed, raw, [raw, route](const QString& name) {
    if (name == route) raw->finish(std::nullopt);
  });
  Ui::instance()->pushRoute(route);
  if (!pending->finished) co_await kelvra::nextSignal(raw, &Pending::done);
}

void AppUiContext::openUrl(const QString& url) {
  QDesktopServices::openUrl(QUrl(url));
}

#include "app_ui_context.moc"
