/*
 * An in-process HTTP emulator of the app's backend, for tests. handleRequest logs each ordinary
 * request and applies any script set for that route; otherwise _route answers from in-memory maps
 * of accounts, sessions, two-factor challenges, Telegram logins and invoices. Paths under /__fake/
 * skip both the log and the scripts and go to _control. Through it a test can script answers,
 * reset state, expire tokens, edit accounts and read back the log. Every reply is written raw by
 * _send, which closes the connection afterwards, optionally waits first, or aborts instead.
 */
#include "fake_service.h"

#include <QCryptographicHash>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimer>
#include <QUuid>

#include <cmath>
#include <cstdio>

namespace {
// The returned text forms both log entries and script keys. Any method not listed becomes OTHER.
QByteArray methodName(QHttpServerRequest::Method m) {
  switch (m) {
    case QHttpServerRequest::Method::Get:
      return "GET";
    case QHttpServerRequest::Method::Post:
      return "POST";
    case QHttpServerRequest::Method::Delete:
      return "DELETE";
    case QHttpServerRequest::Method::Put:
      return "PUT";
    case QHttpServerRequest::Method::Patch:
      return "PATCH";
    case QHttpServerRequest::Method::Head:
      return "HEAD";
    case QHttpServerRequest::Method::Options:
      return "OPTIONS";
    default:
      return "OTHER";
  }
}

// Reason phrase for the status line. Unlisted codes get the generic "Status", but the numeric code
// is still sent.
QByteArray reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

QByteArray json(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Fills 24 random bytes as six 32-bit words, then Base64url-encodes them without padding. That
// gives 32 characters after the prefix.
QString token(const char* prefix) {
  QByteArray bytes(24, '\0');
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  return QString::fromLatin1(prefix) +
         QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// An invalid time becomes JSON null; a valid one becomes a UTC ISO string with milliseconds.
QJsonValue dateOrNull(const QDateTime& t) {
  return t.isValid() ? QJsonValue(t.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue(QJsonValue::Null);
}

// A catalogue entry. An inactive server is left out of /servers and refused by _link, and a
// premium tier needs a paid plan in _link.
struct Server {
  const char* id;
  const char* country;
  const char* code;
  const char* city;
  const char* region;
  const char* tier;
  bool active;
};
constexpr Server kServers[] = {
    {"nl-ams-1", "Нидерланды", "nl", "Амстердам", "eu-west", "free", true},
    {"de-fra-2", "Германия", "de", "Франкфурт", "eu-central", "free", true},
    {"fi-hel-1", "Финляндия", "fi", "Хельсинки", "eu-north", "premium", true},
    {"us-nyc-2", "США", "us", "Нью-Йорк", "us-east", "premium", true},
    {"tr-ist-9", "Турция", "tr", "Стамбул", "eu-east", "free", false},
};

// Linear search over kServers; an unknown id gives nullptr.
const Server* findServer(const QString& id) {
  for (const auto& s : kServers)
    if (id == QLatin1String(s.id)) return &s;
  return nullptr;
}

// The service's own price list, in cents: per day, month, quarter, half, year, two years.
int priceCents(const QString& plan, const QString& period, int days) {
  static const QStringList periods = {"days", "month", "quarter", "half", "year", "year2"};
  static const int plus[] = {39, 399, 999, 1899, 3588, 5799};
  static const int premium[] = {79, 799, 2099, 3899, 7188, 11499};
  const int i = static_cast<int>(periods.indexOf(period));
  // An unknown period gives -1, and so does any plan other than plus or premium; _invoice turns -1
  // into a 400.
  if (i < 0) return -1;
  const int* row = plan == QLatin1String("plus")      ? plus
                   : plan == QLatin1String("premium") ? premium
                                                      : nullptr;
  if (!row) return -1;
  // Index 0, per day, is multiplied by days; every other period is a flat price. For example, plus
  // for 10 days is 39 × 10 = 390 cents, and premium for a quarter is 2099.
  return i == 0 ? row[0] * days : row[i];
}

// Any period not named here, year2 included, gives 730. Invoices only ever store periods that
// priceCents accepted.
int periodDays(const QString& period, int days) {
  if (period == QLatin1String("days")) return days;
  if (period == QLatin1String("month")) return 30;
  if (period == QLatin1String("quarter")) return 90;
  if (period == QLatin1String("half")) return 180;
  if (period == QLatin1String("year")) return 365;
  return 730;
}
}  // namespace

// Header names are matched without regard to case, and the first match wins. A missing header
// gives an empty array.
QByteArray FakeService::LoggedRequest::header(const QByteArray& name) const {
  for (const auto& [k, v] : headers)
    if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
  return {};
}

// A body that is not a JSON object parses to an empty object.
QJsonObject FakeService::LoggedRequest::json() const {
  return QJsonDocument::fromJson(body).object();
}

FakeService::FakeService(QObject* parent) : QAbstractHttpServer(parent) {
  _seed();
}

// Rebuilds the account map from scratch with five fixed accounts that share kDemoPassword. The
// plus account's expiry is computed from the current time, so each reset gives it a fresh 30 days.
// Fields not set here keep the Account defaults.
void FakeService::_seed() {
  _accounts.clear();
  const QString pw = QString::fromLatin1(kDemoPassword);
  Account demo{QStringLiteral("demo@kelvra.test"), pw};
  demo.referralCode = QStringLiteral("DEMO7Q");
  demo.invited = 3;
  demo.rewarded = 1;
  demo.daysEarned = 14;
  putAccount(demo);
  Account plus{QStringLiteral("plus@kelvra.test"), pw};
  plus.plan = QStringLiteral("plus");
  plus.planExpiresAt = QDateTime::currentDateTimeUtc().addDays(30);
  plus.referralCode = QStringLiteral("PLUS42");
  putAccount(plus);
  Account twofa{QStringLiteral("twofa@kelvra.test"), pw};
  twofa.twoFactorCode = QString::fromLatin1(kTwoFactorCode);
  putAccount(twofa);
  Account unverified{QStringLiteral("unverified@kelvra.test"), pw};
  unverified.verified = false;
  putAccount(unverified);
  Account blocked{QStringLiteral("blocked@kelvra.test"), pw};
  blocked.blocked = true;
  putAccount(blocked);
}

quint16 FakeService::start(const QHostAddress& address, quint16 port) {
  _address = address;
  // listen returns the bound port, which is a free one when port is 0. It is stored together with
  // the address so that origin() can build absolute URLs.
  _port = listen(address, port);
  return _port;
}

QString FakeService::origin() const {
  QString host = _address.toString();
  // IPv6 literals must be bracketed inside a URL.
  if (_address.protocol() == QAbstractSocket::IPv6Protocol) host = QLatin1Char('[') + host + QLatin1Char(']');
  return QStringLiteral("http://%1:%2").arg(host).arg(_port);
}

void FakeService::script(const QByteArray& method, const QString& path, Script s) {
  // The key has the same "METHOD path" form that handleRequest builds. Inserting replaces any
  // script already set for that route.
  _scripts.insert(QString::fromLatin1(method) + QLatin1Char(' ') + path, s);
}

// Restores the seeded accounts and clears every session, script, challenge, Telegram login,
// invoice and log entry. It also sets the tunables back to 2 polls and 3600 s.
void FakeService::reset() {
  _seed();
  _scripts.clear();
  _access.clear();
  _refresh.clear();
  _challenges.clear();
  _telegram.clear();
  _invoices.clear();
  _log.clear();
  _telegramConfirmAfter = 2;
  _accessTtl = 3600;
}

// Only the log is counted, so /__fake/ calls never appear here.
int FakeService::count(const QByteArray& method, const QString& path) const {
  int n = 0;
  for (const auto& r : _log)
    if (r.method == method && r.path == path) ++n;
  return n;
}

FakeService::Account& FakeService::account(const QString& email) {
  // operator[] inserts a default Account when the email is unknown, so the caller always gets a
  // reference.
  return _accounts[email.toLower()];
}

void FakeService::putAccount(const Account& account) {
  _accounts.insert(account.email.toLower(), account);
}

// Creates an access token that expires after _accessTtl seconds and a refresh token, both mapped
// to the lower-cased email.
QPair<QString, QString> FakeService::issueSession(const QString& email) {
  const QString access = token("at_");
  const QString refresh = token("rt_");
  _access.insert(access, {email.toLower(), QDateTime::currentDateTimeUtc().addSecs(_accessTtl)});
  _refresh.insert(refresh, email.toLower());
  return {access, refresh};
}

void FakeService::expireAccessTokens() {
  // Backdates every access token by one second. Since _bearer rejects a token whose expiresAt is
  // <= now, every access token then fails while refresh tokens still work.
  for (auto& s : _access) s.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-1);
}

std::optional<QString> FakeService::_bearer(const QHttpServerRequest& request) const {
  const QByteArray header = request.value("Authorization");
  // The prefix must be exactly "Bearer " with that case; the token is whatever follows its 7
  // characters.
  if (!header.startsWith("Bearer ")) return std::nullopt;
  const auto it = _access.find(QString::fromUtf8(header.mid(7)));
  if (it == _access.end() || it->expiresAt <= QDateTime::currentDateTimeUtc()) return std::nullopt;
  return it->email;
}

bool FakeService::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  const QByteArray method = methodName(request.method());
  const QString path = request.url().path();
  const QString line = QString::fromLatin1(method) + QLatin1Char(' ') + path;

  // Control requests are answered at once and are neither logged nor scriptable.
  if (path.startsWith(QLatin1String("/__fake/"))) {
    _send(socket, _control(method, path, request), 0, false, line);
    return true;
  }
  // Logging happens before the script lookup, so scripted and dropped requests are counted too.
  _log.push_back({method, path, request.query(), request.headers(), request.body()});

  const QString key = QString::fromLatin1(method) + QLatin1Char(' ') + path;
  auto it = _scripts.find(key);
  if (it != _scripts.end()) {
    Script s = *it;
    // A positive times counts down, and the script is removed when it reaches zero. Zero or below,
    // including _control's default of -1, keeps the script forever. s was copied before the erase,
    // so it stays valid.
    if (it->times > 0 && --it->times == 0) _scripts.erase(it);
    if (s.drop) {
      _send(socket, {}, s.delayMs, true, line);
      return true;
    }
    // A nonzero status sends the canned reply. With status 0 the real route answers, but still
    // after the script's delay.
    if (s.status != 0) {
      _send(socket, {s.status, s.body, s.contentType}, s.delayMs, false, line);
      return true;
    }
    _send(socket, _route(method, path, request.query(), request), s.delayMs, false, line);
    return true;
  }
  _send(socket, _route(method, path, request.query(), request), 0, false, line);
  return true;
}

void FakeService::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  _send(socket, {404, json({{"error", "not found"}})}, 0, false, request.url().path());
}

// The QPointer lets a delayed write notice that the socket has been destroyed. The lambda captures
// copies of the reply and line, so they outlive this call when QTimer defers it. Because the
// timer's context is this, a pending write is dropped if the service is destroyed first.
void FakeService::_send(QPointer<QTcpSocket> socket, const Reply& reply, int delayMs, bool drop,
                        const QString& line) {
  auto write = [this, socket, reply, drop, line] {
    if (!socket) return;  // the client gave up meanwhile
    if (_verbose)
      std::fprintf(stderr, "[fake-service] %s → %s\n", qPrintable(line),
                   drop ? "dropped" : qPrintable(QString::number(reply.status)));
    if (drop) {
      socket->abort();
      return;
    }
    // HTTP/1.1 response built by hand. For 204 it leaves out Content-Type, Content-Length and the
    // body. Connection: close plus disconnectFromHost ends the connection after each reply.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    if (reply.status != 204) {
      out += "Content-Type: " + reply.contentType + "\r\n";
      out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    if (reply.status != 204) out += reply.body;
    socket->write(out);
    socket->disconnectFromHost();
  };
  if (delayMs > 0)
    QTimer::singleShot(delayMs, this, write);
  else
    write();
}

// Every sign-in issues a new session and returns the account's plan and its expiry, or null when
// there is none.
FakeService::Reply FakeService::_signedIn(const QString& email) {
  const auto [access, refresh] = issueSession(email);
  const Account& a = account(email);
  return {200, json({{"accessToken", access},
                     {"refreshToken", refresh},
                     {"user", QJsonObject{{"email", a.email},
                                          {"plan", a.plan},
                                          {"planExpiresAt", dateOrNull(a.planExpiresAt)}}}})};
}

FakeService::Reply FakeService::_accountInfo(const QString& email) const {
  // value() does not insert, so an unknown email yields a default Account.
  const Account& a = _accounts.value(email);
  return {200, json({{"user", QJsonObject{{"email", a.email},
                                          {"plan", a.plan},
                                          {"planExpiresAt", dateOrNull(a.planExpiresAt)},
                                          {"emailVerified", a.verified}}}})};
}

FakeService::Reply FakeService::_link(const QString& email, const QString& serverId) const {
  const Account& a = _accounts.value(email);
  const Server* server = findServer(serverId);
  // Checks run in a fixed order: unknown or inactive server gives 404, then blocked gives 403,
  // then unverified gives 403 with a code, then a premium server without a paid plan gives 403.
  if (!server || !server->active) return {404, json({{"error", "unknown or inactive server"}})};
  if (a.blocked) return {403, json({{"error", "account is disabled"}})};
  if (!a.verified) return {403, json({{"error", "email is not verified"}, {"code", "email_not_verified"}})};
  // Paid means any plan other than "free" whose expiry is either unset or still in the future.
  const bool paid = a.plan != QLatin1String("free") &&
                    (!a.planExpiresAt.isValid() || a.planExpiresAt > QDateTime::currentDateTimeUtc());
  if (QLatin1String(server->tier) == QLatin1String("premium") && !paid)
    return {403, json({{"error", "this server requires a paid plan"}})};
  // A name-based UUID built from the null namespace and the email, so the same email always gets
  // the same id. The subscription path is the first 24 hex characters of the email's SHA-256, so
  // it is stable as well.
  const QString uuid = QUuid::createUuidV5(QUuid(), email).toString(QUuid::WithoutBraces);
  const QString link =
      QStringLiteral(
          "vless://%1@%2.nodes.kelvra.test:443?encryption=none&security=reality&sni=www.microsoft.com"
          "&fp=chrome&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&sid=6ba85179&type=tcp"
          "&flow=xtls-rprx-vision#Kelvra-%2")
          .arg(uuid, QLatin1String(server->id));
  const QString sub =
      origin() + QStringLiteral("/sub/") +
      QString::fromLatin1(
          QCryptographicHash::hash(email.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
  return {200, json({{"link", link}, {"subscriptionUrl", sub}})};
}

FakeService::Reply FakeService::_invoice(const QString& email, const QJsonObject& body) {
  const QString plan = body.value("plan").toString();
  const QString period = body.value("period").toString();
  const int days = body.value("days").toInt(0);
  // days is checked only for the per-day period, where it must lie in 1..365. Other periods ignore
  // it.
  if (period == QLatin1String("days") && (days < 1 || days > 365))
    return {400, json({{"error", "days must be between 1 and 365"}})};
  const int cents = priceCents(plan, period, days);
  if (cents < 0) return {400, json({{"error", "unknown plan or period"}})};
  // The id is a random number between 100000 and 999999.
  const QString id = QStringLiteral("INV-%1").arg(QRandomGenerator::system()->bounded(100000, 999999));
  _invoices.insert(id, {email, plan, period, days, false});
  QJsonObject out{{"paymentLink", origin() + QStringLiteral("/pay/") + id},
                  {"amountUsd", std::round(cents) / 100.0},
                  {"plan", plan},
                  {"period", period}};
  if (period == QLatin1String("days")) out.insert("days", days);
  return {200, json(out)};
}

FakeService::Reply FakeService::_pay(const QString& id) {
  auto it = _invoices.find(id);
  if (it == _invoices.end())
    return {404, "<html><body>Unknown invoice.</body></html>", "text/html; charset=utf-8"};
  // Paying is applied only once per invoice: a repeat visit shows the same page without extending
  // the plan again.
  if (!it->paid) {
    it->paid = true;
    Account& a = account(it->email);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Renewing the same unexpired plan extends from its current expiry; any other case starts from
    // now. For example, plus with 10 days left, paid for a month, ends 40 days from now, while
    // switching to premium starts counting from now.
    const QDateTime from =
        a.planExpiresAt.isValid() && a.planExpiresAt > now && a.plan == it->plan ? a.planExpiresAt : now;
    a.plan = it->plan;
    a.planExpiresAt = from.addDays(periodDays(it->period, it->days));
  }
  return {200, "<html><body><h1>Payment received</h1><p>You can return to Kelvra VPN.</p></body></html>",
          "text/html; charset=utf-8"};
}

FakeService::Reply FakeService::_route(const QByteArray& method, const QString& path, const QUrlQuery& query,
                                       const QHttpServerRequest& request) {
  // A body that is not JSON gives an empty object, so every field read below returns its default.
  const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
  const auto bad = [](const char* error) { return Reply{400, json({{"error", error}})}; };
  const auto unauthorized = Reply{401, json({{"error", "unauthorized"}})};

  if (method == "POST" && path == QLatin1String("/auth/login")) {
    // The email is trimmed and lower-cased to match the account map's keys.
    const QString email = body.value("email").toString().trimmed().toLower();
    const QString password = body.value("password").toString();
    if (email.isEmpty() || password.isEmpty()) return bad("email and password are required");
    if (!_accounts.contains(email) || _accounts[email].password != password)
      return {401, json({{"error", "Invalid email or password"}})};
    const Account& a = _accounts[email];
    // An account with a two-factor code gets a single-use challenge instead of tokens.
    if (!a.twoFactorCode.isEmpty()) {
      const QString challenge = token("ch_");
      _challenges.insert(challenge, email);
      return {200, json({{"twoFactorRequired", true}, {"challenge", challenge}})};
    }
    return _signedIn(email);
  }
  if (method == "POST" && path == QLatin1String("/auth/register")) {
    const QString email = body.value("email").toString().trimmed().toLower();
    const QString password = body.value("password").toString();
    if (!email.contains(QLatin1Char('@'))) return bad("Enter a valid email");
    if (password.size() < 8) return bad("Password must be at least 8 characters");
    if (_accounts.contains(email))
      return {409, json({{"error", "An account with this email already exists"}})};
    Account a{email, password};
    // New accounts get a random referral code made of R and five digits. Registration signs the
    // user in at once, and the status becomes 201.
    a.referralCode = QStringLiteral("R%1").arg(QRandomGenerator::system()->bounded(10000, 99999));
    putAccount(a);
    Reply r = _signedIn(email);
    r.status = 201;
    return r;
  }
  if (method == "POST" && path == QLatin1String("/auth/2fa/login")) {
    const QString challenge = body.value("challenge").toString();
    if (!_challenges.contains(challenge)) return bad("The sign-in attempt expired, sign in again");
    const QString email = _challenges.value(challenge);
    // A wrong code keeps the challenge so the user can try again; it is removed only on success.
    if (body.value("code").toString().trimmed() != _accounts[email].twoFactorCode)
      return {401, json({{"error", "Invalid code"}})};
    _challenges.remove(challenge);
    return _signedIn(email);
  }
  if (method == "POST" && path == QLatin1String("/auth/refresh")) {
    const QString refresh = body.value("refreshToken").toString();
    if (!_refresh.contains(refresh)) return {401, json({{"error", "invalid refresh token"}})};
    const QString email = _refresh.take(refresh);  // single use: rotated on every refresh
    // The refresh token has already been taken out of the map, so it is used up even when the
    // account is refused.
    if (_accounts.value(email).blocked) return {403, json({{"error", "account is disabled"}})};
    const auto [access, next] = issueSession(email);
    return {200, json({{"accessToken", access}, {"refreshToken", next}})};
  }
  if (method == "POST" && path == QLatin1String("/auth/logout")) {
    // Only the refresh token is removed; access tokens keep working until they expire.
    _refresh.remove(body.value("refreshToken").toString());
    return {200, json({{"ok", true}})};
  }
  if (path == QLatin1String("/auth/me") && (method == "GET" || method == "DELETE")) {
    const auto email = _bearer(request);
    if (!email) return unauthorized;
    if (method == "GET") return _accountInfo(*email);
    const QString password = body.value("password").toString();
    if (password.isEmpty()) return bad("password_required");
    if (password != _accounts.value(*email).password) return {400, json({{"error", "invalid_password"}})};
    // Deleting removes the account and every access and refresh token tied to it. erase returns
    // the next iterator, so the loops never advance past a removed entry.
    _accounts.remove(*email);
    for (auto it = _access.begin(); it != _access.end();)
      it = it->email == *email ? _access.erase(it) : std::next(it);
    for (auto it = _refresh.begin(); it != _refresh.end();)
      it = it.value() == *email ? _refresh.erase(it) : std::next(it);
    return {200, json({{"deleted", true}})};
  }
  if (method == "POST" && path == QLatin1String("/auth/forgot")) {
    const QString email = body.value("email").toString();
    // No account lookup is done, so any well-formed email is accepted. An address with leading or
    // trailing spaces is rejected.
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) return bad("Enter a valid email");
    if (email != email.trimmed()) return bad("Enter a valid email");
    return {202, json({{"sent", true}})};
  }
  if (method == "GET" && path == QLatin1String("/servers")) {
    QJsonArray list;
    for (const auto& s : kServers) {
      // Inactive servers are skipped, and every listed server gets the audience "all".
      if (!s.active) continue;
      list.append(QJsonObject{{"id", s.id},
                              {"country", QString::fromUtf8(s.country)},
                              {"country_code", s.code},
                              {"city", QString::fromUtf8(s.city)},
                              {"region", s.region},
                              {"tier", s.tier},
                              {"audience", "all"}});
    }
    return {200, json({{"servers", list}})};
  }
  if (method == "GET" && path == QLatin1String("/vpn/link")) {
    const auto email = _bearer(request);
    if (!email) return unauthorized;
    return _link(*email, query.queryItemValue(QStringLiteral("serverId"), QUrl::FullyDecoded));
  }
  if (method == "POST" && path == QLatin1String("/auth/telegram/login/start")) {
    // A code made of tg_ and 13 token characters; its login record starts unconfirmed.
    const QString code = token("tg_").left(16);
    _telegram.insert(code, {});
    return {200,
            json({{"code", code},
                  {"url", QStringLiteral("https://t.me/kelvra_login_bot?start=") + code},
                  {"botUsername", "kelvra_login_bot"},
                  {"expiresAt", QDateTime::currentDateTimeUtc().addSecs(600).toString(Qt::ISODateWithMs)}})};
  }
  if (method == "POST" && path == QLatin1String("/auth/telegram/login/poll")) {
    const QString code = body.value("code").toString();
    if (!_telegram.contains(code)) return {404, json({{"error", "unknown code"}})};
    TelegramLogin& login = _telegram[code];
    if (login.used) return {200, json({{"status", "used"}})};
    // Each poll increments the count. With confirmAfter at 2, the first poll is pending and the
    // second confirms. Every poll after that reports used.
    if (++login.polls < _telegramConfirmAfter) return {200, json({{"status", "pending"}})};
    login.used = true;
    const QString email = QStringLiteral("telegram@kelvra.test");
    // Every confirmed Telegram login signs into one shared account, created on first use with a
    // random password.
    if (!_accounts.contains(email)) putAccount(Account{email, token("pw_")});
    const auto [access, refresh] = issueSession(email);
    return {200, json({{"status", "confirmed"},
                       {"accessToken", access},
                       {"refreshToken", refresh},
                       {"user", QJsonObject{{"email", email}}}})};
  }
  if (method == "POST" && path == QLatin1String("/payments/create-invoice")) {
    const auto email = _bearer(request);
    if (!email) return unauthorized;
    return _invoice(*email, body);
  }
  // mid(5) strips "/pay/" to leave the invoice id.
  if (method == "GET" && path.startsWith(QLatin1String("/pay/"))) return _pay(path.mid(5));
  if (method == "GET" && path == QLatin1String("/referrals/me")) {
    const auto email = _bearer(request);
    if (!email) return unauthorized;
    const Account& a = _accounts[*email];
    return {
        200,
        json({{"code", a.referralCode.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(a.referralCode)},
              {"totalInvited", a.invited},
              {"totalRewarded", a.rewarded},
              {"daysEarned", a.daysEarned}})};
  }
  // Any /sub/ path returns the same fixed text.
  if (method == "GET" && path.startsWith(QLatin1String("/sub/")))
    return {200, "# Kelvra VPN subscription (emulator)\n", "text/plain; charset=utf-8"};
  return {404, json({{"error", "not found"}})};
}

FakeService::Reply FakeService::_control(const QByteArray& method, const QString& path,
                                         const QHttpServerRequest& request) {
  const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
  if (method == "POST" && path == QLatin1String("/__fake/script")) {
    Script s;
    s.status = body.value("status").toInt(0);
    const QJsonValue b = body.value("body");
    // body may be a string, used as its UTF-8 bytes; absent, giving an empty body; or any other
    // JSON value, serialized compactly.
    s.body = b.isString()      ? b.toString().toUtf8()
             : b.isUndefined() ? QByteArray()
                               : QJsonDocument::fromVariant(b.toVariant()).toJson(QJsonDocument::Compact);
    if (body.contains("contentType")) s.contentType = body.value("contentType").toString().toUtf8();
    s.delayMs = body.value("delayMs").toInt(0);
    s.times = body.value("times").toInt(-1);
    s.drop = body.value("drop").toBool(false);
    const QString p = body.value("path").toString();
    if (p.isEmpty()) return {400, json({{"error", "path is required"}})};
    // The method defaults to GET and is upper-cased so it matches the keys handleRequest builds.
    script(body.value("method").toString(QStringLiteral("GET")).toUpper().toLatin1(), p, s);
    return {200, json({{"ok", true}})};
  }
  if (method == "POST" && path == QLatin1String("/__fake/reset")) {
    reset();
    return {200, json({{"ok", true}})};
  }
  if (method == "POST" && path == QLatin1String("/__fake/expire-tokens")) {
    expireAccessTokens();
    return {200, json({{"ok", true}})};
  }
  if (method == "POST" && path == QLatin1String("/__fake/telegram")) {
    setTelegramConfirmAfter(body.value("confirmAfter").toInt(2));
    return {200, json({{"ok", true}})};
  }
  if (method == "POST" && path == QLatin1String("/__fake/account")) {
    const QString email = body.value("email").toString().toLower();
    if (email.isEmpty()) return {400, json({{"error", "email is required"}})};
    // Creates or updates an account: an unknown email starts from the demo password. Only fields
    // present in the body change. An unparsable planExpiresAt becomes an invalid date, which _link
    // treats as no expiry.
    Account a = _accounts.value(email, Account{email, QString::fromLatin1(kDemoPassword)});
    a.email = email;
    if (body.contains("password")) a.password = body.value("password").toString();
    if (body.contains("twoFactorCode")) a.twoFactorCode = body.value("twoFactorCode").toString();
    if (body.contains("plan")) a.plan = body.value("plan").toString();
    if (body.contains("planExpiresAt"))
      a.planExpiresAt = QDateTime::fromString(body.value("planExpiresAt").toString(), Qt::ISODateWithMs);
    if (body.contains("verified")) a.verified = body.value("verified").toBool();
    if (body.contains("blocked")) a.blocked = body.value("blocked").toBool();
    putAccount(a);
    return {200, json({{"ok", true}})};
  }
  if (method == "GET" && path == QLatin1String("/__fake/requests")) {
    QJsonArray list;
    for (const auto& r : _log) {
      QJsonObject headers;
      // Headers become a JSON object, so for a repeated header name the later value replaces the
      // earlier one.
      for (const auto& [k, v] : r.headers) headers.insert(QString::fromLatin1(k), QString::fromUtf8(v));
      list.append(QJsonObject{{"method", QString::fromLatin1(r.method)},
                              {"path", r.path},
                              {"query", r.query.toString(QUrl::FullyDecoded)},
                              {"headers", headers},
                              {"body", QString::fromUtf8(r.body)}});
    }
    return {200, json({{"requests", list}})};
  }
  return {404, json({{"error", "unknown control request"}})};
}
