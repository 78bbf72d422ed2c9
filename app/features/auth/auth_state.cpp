/*
 * Keeps the account session: status, tokens, e-mail, plan, the last error, a loading flag and any
 * pending two-factor challenge, notifying listeners after each change. Sign-in, registration and
 * the two-factor code all go through _authRequest. It either stores a challenge, or saves the
 * returned tokens, switches to signedIn and starts the account-info fetch. Calls that meet a 401
 * go through refreshAccessToken, which lets only one refresh run at a time. A refresh the service
 * rejects leads to markSessionExpired. Coroutines keep a QPointer to the object and stop touching
 * members once it is gone.
 */
#include "auth_state.h"

#include "core/api/api_conventions.h"
#include "core/l10n/l.h"
#include "core/storage/secure_store.h"

#include <QJsonValue>
#include <QPointer>

#include <QCoro/QCoroSignal>

using namespace ApiConventions;

QString authStatusName(AuthStatus status) {
  switch (status) {
    case AuthStatus::signedOut:
      return QStringLiteral("signedOut");
    case AuthStatus::guest:
      return QStringLiteral("guest");
    case AuthStatus::signedIn:
      return QStringLiteral("signedIn");
  }
  return {};
}

namespace {
constexpr int kAuthTimeoutMs = 10000;
// Used only by signOut's server call, which runs after the local session is already cleared.
constexpr int kLogoutTimeoutMs = 5000;

ApiRequest post(const QString& path, QJsonObject body, int timeoutMs = kAuthTimeoutMs) {
  ApiRequest r;
  r.method = "POST";
  r.path = path;
  r.json = std::move(body);
  r.timeoutMs = timeoutMs;
  return r;
}

// A non-empty text member, else absent.
std::optional<QString> textMember(const QJsonObject& o, const char* name) {
  const QJsonValue v = o.value(QLatin1String(name));
  // A missing member, a non-string and an empty string all count as absent.
  if (!v.isString() || v.toString().isEmpty()) return std::nullopt;
  return v.toString();
}
}  // namespace

AuthState::AuthState(ApiConfig api, SecureStore* store, QObject* parent)
    : SessionTokens(parent), _client(std::move(api)), _tokens(store ? store : &SecureStore::shared()) {}

AuthState::~AuthState() = default;

void AuthState::_startAccountInfo() {
  // Runs on by itself; the task object only hands the running coroutine over.
  auto running = _fetchAccountInfo();
  Q_UNUSED(running);
}

QCoro::Task<void> AuthState::restoreSession() {
  QPointer<AuthState> self(this);
  // Both tokens must be stored, or nothing changes; the e-mail may stay absent.
  const auto access = co_await _tokens.readAccessToken();
  const auto refresh = co_await _tokens.readRefreshToken();
  if (!self || !access || !refresh) co_return;
  _accessToken = access;
  _refreshToken = refresh;
  _email = co_await _tokens.readEmail();
  if (!self) co_return;
  _status = AuthStatus::signedIn;
  _startAccountInfo();
}

// These three only build the body; _authRequest is the coroutine. (Brace-initialised
// temporaries inside a co_await expression trip GCC 12.)
QCoro::Task<void> AuthState::loginWithEmail(QString email, QString password) {
  return _authRequest(QStringLiteral("/auth/login"),
                      QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
}

QCoro::Task<void> AuthState::registerWithEmail(QString email, QString password) {
  // The service words its mails in Russian whatever the interface shows.
  return _authRequest(QStringLiteral("/auth/register"),
                      QJsonObject{{QStringLiteral("email"), email},
                                  {QStringLiteral("password"), password},
                                  {QStringLiteral("locale"), QStringLiteral("ru")}});
}

QCoro::Task<void> AuthState::submitTwoFactorCode(QString code) {
  return _authRequest(QStringLiteral("/auth/2fa/login"),
                      QJsonObject{{QStringLiteral("challenge"), _twoFactorChallenge.value_or(QString())},
                                  {QStringLiteral("code"), code}});
}

// Sets loading and clears the old error before sending. Every later exit that still has the object
// resets loading and notifies.
QCoro::Task<void> AuthState::_authRequest(QString path, QJsonObject body) {
  QPointer<AuthState> self(this);
  _loading = true;
  _error.reset();
  notifyListeners();
  try {
    const ApiResponse r = co_await _client.send(post(path, body));
    if (!self) co_return;
    const std::optional<QJsonObject> decoded = tryDecode(r.body);
    // Only 200 and 201 count as success. Any other status shows the service's error text, or a
    // generic one when the body has none.
    if (r.status != 200 && r.status != 201) {
      _error = errorText(decoded).value_or(ApiTexts::requestFailed());
      _loading = false;
      notifyListeners();
      co_return;
    }
    const QJsonObject obj = decoded.value_or(QJsonObject());
    const QJsonValue challenge = obj.value(QStringLiteral("challenge"));
    // A challenge needs both the flag and a non-empty string. The tokens stay untouched, and
    // loading ends so codeForm can switch to the code form.
    if (obj.value(QStringLiteral("twoFactorRequired")).toBool(false) && challenge.isString() &&
        !challenge.toString().isEmpty()) {
      _twoFactorChallenge = challenge.toString();
      _loading = false;
      notifyListeners();
      co_return;
    }
    const auto access = textMember(obj, "accessToken");
    const auto refresh = textMember(obj, "refreshToken");
    // The e-mail is taken from the answer's user object, else the one just sent by login or
    // registration, else the one already held. The last covers the two-factor step, whose body has
    // none.
    std::optional<QString> email = textMember(obj.value(QStringLiteral("user")).toObject(), "email");
    if (!email) email = textMember(body, "email");
    if (!email) email = _email;
    _email = email;
    // A 200 or 201 without both tokens is an unexpected response, and the status stays as it was.
    if (!access || !refresh) {
      _error = ApiTexts::unexpectedResponse();
      _loading = false;
      notifyListeners();
      co_return;
    }
    // Stored first: a session that could not be kept is not shown as signed in.
    co_await _tokens.saveTokens(*access, *refresh, email);
    if (!self) co_return;
    _accessToken = access;
    _refreshToken = refresh;
    // Success also clears an expiry note, an earlier refresh rejection and the challenge.
    _status = AuthStatus::signedIn;
    _sessionExpired = false;
    _refreshRejected = false;
    _twoFactorChallenge.reset();
    _loading = false;
    notifyListeners();
    _startAccountInfo();
  } catch (const std::exception& e) {
    if (!self) co_return;
    const QString text = failureText(e);
    debugFailure(QStringLiteral("_authRequest(%1)").arg(path), text);
    _error = transportFailureText(text);
    _loading = false;
    notifyListeners();
  }
}

QCoro::Task<void> AuthState::_fetchAccountInfo() {
  if (!_accessToken) co_return;
  QPointer<AuthState> self(this);
  // _accountInfoRuns counts running fetches. Done lowers it on every exit, exceptions included,
  // unless the object is gone.
  ++_accountInfoRuns;
  struct Done {
    QPointer<AuthState> state;
    ~Done() {
      if (state) --state->_accountInfoRuns;
    }
  } done{self};
  try {
    ApiRequest req;
    req.method = "GET";
    req.path = QStringLiteral("/auth/me");
    req.timeoutMs = kAuthTimeoutMs;
    ApiResponse r = co_await _client.send(req, _accessToken);
    if (!self) co_return;
    // An expired access token gets one refresh and one retry. Only a refresh the service refused
    // with 401 or 403 ends the session; a refresh that failed otherwise leaves it signed in.
    if (r.status == 401) {
      const bool refreshed = co_await refreshAccessToken();
      if (!self) co_return;
      if (!refreshed || !_accessToken) {
        if (_refreshRejected) co_await markSessionExpired();
        co_return;
      }
      r = co_await _client.send(req, _accessToken);
      if (!self) co_return;
    }
    // A sign-out meanwhile: the answer belongs to a session that is gone.
    if (r.status != 200 || _status != AuthStatus::signedIn) co_return;
    const auto obj = tryDecode(r.body);
    if (!obj) co_return;
    const QJsonValue user = obj->value(QStringLiteral("user"));
    if (!user.isObject()) co_return;
    const QJsonObject u = user.toObject();
    const QJsonValue plan = u.value(QStringLiteral("plan"));
    // Both values are replaced on each successful fetch: a non-string plan or an unparsable
    // planExpiresAt becomes absent.
    _plan = plan.isString() ? std::optional<QString>(plan.toString()) : std::nullopt;
    const QDateTime end =
        QDateTime::fromString(u.value(QStringLiteral("planExpiresAt")).toString(), Qt::ISODateWithMs);
    _planExpiresAt = end.isValid() ? std::optional<QDateTime>(end) : std::nullopt;
    notifyListeners();
  } catch (const std::exception&) {
    // The plan simply stays as it was; the next foreground return tries again.
  }
}

QCoro::Task<bool> AuthState::refreshAccessToken() {
  // Refresh tokens are single-use at the service: two refreshes racing with the same token
  // would see the second one rejected and end a valid session. Late callers join the one in
  // flight instead.
  if (_refreshing) {
    // Resumes with the result the running refresh emits, without sending a request of its own.
    const bool ok = co_await qCoro(this, &AuthState::refreshFinished);
    co_return ok;
  }
  if (!_refreshToken) co_return false;
  QPointer<AuthState> self(this);
  _refreshing = true;
  const bool ok = co_await _refreshOnce();
  if (!self) co_return false;
  // The flag is cleared before the emit, so a waiter that resumes and asks again starts a fresh
  // refresh.
  _refreshing = false;
  emit refreshFinished(ok);
  co_return ok;
}

QCoro::Task<bool> AuthState::_refreshOnce() {
  QPointer<AuthState> self(this);
  // Copied before the await so the check below can tell whether the token changed meanwhile.
  const QString used = *_refreshToken;
  try {
    const ApiRequest req =
        post(QStringLiteral("/auth/refresh"), QJsonObject{{QStringLiteral("refreshToken"), used}});
    const ApiResponse r = co_await _client.send(req);
    if (!self) co_return false;
    // A 401 or 403 sets the rejection mark, any other status clears it, and an exception leaves it
    // unchanged.
    _refreshRejected = r.status == 401 || r.status == 403;
    if (r.status != 200) co_return false;
    // Signed out (or another session applied) meanwhile: these tokens are not ours to keep.
    if (_refreshToken != used) co_return false;
    const QJsonObject obj = tryDecode(r.body).value_or(QJsonObject());
    const QJsonValue access = obj.value(QStringLiteral("accessToken"));
    const QJsonValue refresh = obj.value(QStringLiteral("refreshToken"));
    // Both tokens must be strings; otherwise the held ones stay and the refresh counts as failed.
    if (!access.isString() || !refresh.isString()) co_return false;
    _accessToken = access.toString();
    _refreshToken = refresh.toString();
    // The new tokens are already in memory here. A failed save still returns false, but listeners
    // are told of the changed tokens.
    try {
      co_await _tokens.saveTokens(access.toString(), refresh.toString(), _email);
    } catch (const std::exception& e) {
      debugFailure(QStringLiteral("refreshAccessToken"), failureText(e));
      if (self) notifyListeners();
      co_return false;
    }
    if (!self) co_return false;
    notifyListeners();
    co_return true;
  } catch (const std::exception& e) {
    debugFailure(QStringLiteral("refreshAccessToken"), failureText(e));
    co_return false;
  }
}

QCoro::Task<void> AuthState::markSessionExpired() {
  // Only a signed-in session can expire. The e-mail is saved across the clearing so the sign-in
  // screen can prefill it, and listeners hear one change at the end.
  if (_status != AuthStatus::signedIn) co_return;
  const auto email = _email;
  co_await _clearLocalSession(false);
  _email = email;
  _sessionExpired = true;
  notifyListeners();
}

QCoro::Task<void> AuthState::_clearLocalSession(bool notify) {
  QPointer<AuthState> self(this);
  // Clearing leaves the status guest, not signedOut. Memory is cleared before the store, so the
  // state is signed out even when clearing the store fails, which is only logged.
  _status = AuthStatus::guest;
  _email.reset();
  _accessToken.reset();
  _refreshToken.reset();
  _plan.reset();
  _planExpiresAt.reset();
  _error.reset();
  if (notify) notifyListeners();
  try {
    co_await _tokens.clear();
  } catch (const std::exception& e) {
    debugFailure(QStringLiteral("clearing the stored session"), failureText(e));
  }
}

void AuthState::continueAsGuest() {
  // Only the status changes; tokens and e-mail are not touched.
  _status = AuthStatus::guest;
  notifyListeners();
}

QCoro::Task<void> AuthState::applySession(QString accessToken, std::optional<QString> email,
                                          QString refreshToken) {
  QPointer<AuthState> self(this);
  // Without a new e-mail, the one already held is kept.
  const std::optional<QString> keptEmail = email ? email : _email;
  // Stored first; a failure passes to the caller with the session unchanged.
  co_await _tokens.saveTokens(accessToken, refreshToken, keptEmail);
  if (!self) co_return;
  _accessToken = accessToken;
  _refreshToken = refreshToken;
  _email = keptEmail;
  _error.reset();
  _status = AuthStatus::signedIn;
  _sessionExpired = false;
  _refreshRejected = false;
  notifyListeners();
  _startAccountInfo();
}

QCoro::Task<void> AuthState::signOut() {
  // Read before the clear, which resets it. The local session goes first, so the state is signed
  // out even if the server call fails or times out.
  const auto refresh = _refreshToken;
  co_await _clearLocalSession(true);
  if (!refresh) co_return;
  try {
    const ApiRequest req = post(QStringLiteral("/auth/logout"),
                                QJsonObject{{QStringLiteral("refreshToken"), *refresh}}, kLogoutTimeoutMs);
    co_await _client.send(req);
  } catch (const std::exception& e) {
    debugFailure(QStringLiteral("signOut"), failureText(e));
  }
}

QCoro::Task<std::optional<QString>> AuthState::deleteAccount(QString password) {
  // Returns nothing on success and a text to show otherwise.
  if (!_accessToken) co_return L::t("Нужно войти заново.", "Please sign in again.");
  QPointer<AuthState> self(this);
  try {
    ApiRequest req;
    req.method = "DELETE";
    req.path = QStringLiteral("/auth/me");
    req.json = QJsonObject{{QStringLiteral("password"), password}};
    req.timeoutMs = kAuthTimeoutMs;
    ApiResponse r = co_await _client.send(req, _accessToken);
    // A 401 gets one refresh and one retry. If the refresh fails, the 401 answer itself is judged
    // below.
    if (self && r.status == 401) {
      const bool refreshed = co_await refreshAccessToken();
      if (self && refreshed && _accessToken) r = co_await _client.send(req, _accessToken);
    }
    if (!self) co_return std::nullopt;
    // 200 and 204 count as deleted and clear the session with a notification.
    if (r.status == 200 || r.status == 204) {
      co_await _clearLocalSession(true);
      co_return std::nullopt;
    }
    const auto error = errorText(tryDecode(r.body));
    if (!error)
      co_return L::t("Не удалось удалить аккаунт. Попробуйте позже.",
                     "Could not delete the account. Try again later.");
    // Two known codes map to the wrong-password text and one to the missing-password text. Any
    // other error text is shown as the service sent it.
    if (*error == QLatin1String("invalid_password") || *error == QLatin1String("invalid_credentials"))
      co_return L::t("Неверный пароль.", "Wrong password.");
    if (*error == QLatin1String("password_required")) co_return L::t("Введите пароль.", "Enter a password.");
    co_return *error;
  } catch (const std::exception& e) {
    debugFailure(QStringLiteral("deleteAccount"), failureText(e));
    co_return ApiTexts::serverUnavailable();
  }
}

QCoro::Task<std::optional<QString>> AuthState::requestPasswordReset(QString email) {
  try {
    // The e-mail is trimmed here as well, whatever the caller did; 200 and 202 count as sent.
    const ApiRequest req =
        post(QStringLiteral("/auth/forgot"), QJsonObject{{QStringLiteral("email"), email.trimmed()},
                                                         {QStringLiteral("locale"), QStringLiteral("ru")}});
    const ApiResponse r = co_await _client.send(req);
    if (r.status == 200 || r.status == 202) co_return std::nullopt;
    co_return errorText(tryDecode(r.body))
        .value_or(L::t("Не удалось отправить письмо. Попробуйте позже.",
                       "Could not send the email. Try again later."));
  } catch (const std::exception& e) {
    debugFailure(QStringLiteral("requestPasswordReset"), failureText(e));
    co_return ApiTexts::serverUnavailable();
  }
}

void AuthState::clearError() {
  // Notifies only when there was an error to clear, unlike cancelTwoFactor, which always notifies.
  if (!_error) return;
  _error.reset();
  notifyListeners();
}

void AuthState::cancelTwoFactor() {
  _twoFactorChallenge.reset();
  _error.reset();
  notifyListeners();
}
