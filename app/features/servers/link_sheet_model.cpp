/*
 * Drives the link sheet. load runs once per model and needs a signed-in user; it fetches the link
 * through VpnLinkService and moves to loaded or error. copy and openSubscriptionPage act only once
 * loaded.
 */
#include "link_sheet_model.h"

#include "core/api/api_errors.h"
#include "core/api/humanize_error.h"
#include "core/api/vpn_link_service.h"
#include "core/l10n/l.h"
#include "features/auth/auth_state.h"
#include "features/servers/desktop_actions.h"

#include <QUrl>

namespace {
// The subscription page comes from the service: only a web page is handed to the system's
// opener, never a file or another program's scheme. Anything else counts as no page.
QString webAddress(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() ||
      (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
    return {};
  return url.toString(QUrl::FullyEncoded);
}
}  // namespace

LinkSheetModel::LinkSheetModel(Deps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)), _auth(_deps.auth) {}

QString LinkSheetModel::state() const {
  switch (_state) {
    case State::error:
      return QStringLiteral("error");
    case State::loaded:
      return QStringLiteral("loaded");
    case State::loading:
      break;
  }
  // Loading, and any value outside the enum, both read as loading.
  return QStringLiteral("loading");
}

void LinkSheetModel::open(const QString& serverId) {
  load(serverId);
}

QCoro::Task<void> LinkSheetModel::load(QString serverId) {
  if (_started) co_return;
  _started = true;
  // The QPointer tells whether the model was destroyed while the fetch was awaited.
  QPointer<LinkSheetModel> self(this);
  if (!_auth || _auth->status() != AuthStatus::signedIn) {
    _state = State::error;
    _error = L::t("Войдите в аккаунт, чтобы получить ключ для этого сервера.",
                  "Sign in to get a key for this server.");
    emit changed();
    co_return;
  }
  QString failure;
  VpnLinkResult result;
  try {
    const VpnLinkService service(_deps.api, _auth);
    result = co_await service.fetchLink(serverId);
  } catch (const AuthRequiredException&) {
    failure = L::t("Сессия истекла — войдите снова.", "Session expired — sign in again.");
  } catch (const std::exception& e) {
    failure = humanizeError(e);
  }
  // A result that arrives after destruction or close is dropped without touching state.
  if (!self || !_open) co_return;
  if (!failure.isEmpty()) {
    _state = State::error;
    _error = failure;
  } else {
    _state = State::loaded;
    _link = result.link;
    // A page that is not an http or https address becomes empty, which keeps the open action
    // inert.
    _subscriptionUrl = webAddress(result.subscriptionUrl.value_or(QString()));
  }
  emit changed();
}

void LinkSheetModel::copy() {
  if (_state != State::loaded || !_deps.desktop) return;
  // A failed clipboard write, a closed sheet or an already copied state leaves the look unchanged
  // and emits nothing.
  if (!_deps.desktop->setClipboardText(_link) || !_open || _copied) return;
  _copied = true;
  emit changed();
}

void LinkSheetModel::openSubscriptionPage() {
  if (_state != State::loaded || _subscriptionUrl.isEmpty() || !_deps.desktop) return;
  _deps.desktop->openUrl(_subscriptionUrl);
}
