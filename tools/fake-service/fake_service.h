#pragma once

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QVector>

#include <optional>

// A local emulator of the Kelvra VPN service API on real HTTP. It keeps accounts (with and
// without a second factor, free and paid plans, unverified and disabled ones), issues and
// rotates tokens, answers every endpoint of the API with realistic bodies, confirms a Telegram
// sign-in after a set number of polls, creates invoices that a browser visit to the payment
// link "pays", and can be scripted to fail any endpoint (status, body, delay, dropped
// connection) from C++ or over HTTP under /__fake/.
//
// Seeded accounts (password "demo-pass-1" for all):
//   demo@kelvra.test        free plan
//   plus@kelvra.test        Plus, ends in 30 days
//   twofa@kelvra.test       free plan, second factor code "123456"
//   unverified@kelvra.test  e-mail not confirmed (links are refused)
//   blocked@kelvra.test     disabled account (links are refused)
class FakeService : public QAbstractHttpServer {
  Q_OBJECT
 public:
  // A scripted answer for one endpoint. status 0 with drop false: the normal answer, after the
  // delay. times < 0: every request; otherwise that many requests, then the script is gone.
  struct Script {
    int status = 0;
    QByteArray body;
    QByteArray contentType = "application/json";
    int delayMs = 0;
    int times = -1;
    bool drop = false;  // close the connection without an answer
  };

  struct Account {
    Account() = default;
    Account(QString e, QString p) : email(std::move(e)), password(std::move(p)) {}
    QString email;
    QString password;
    QString twoFactorCode;  // empty: no second factor
    QString plan = QStringLiteral("free");
    QDateTime planExpiresAt;  // invalid: none
    bool verified = true;
    bool blocked = false;
    QString referralCode;
    int invited = 0;
    int rewarded = 0;
    int daysEarned = 0;
  };

  struct LoggedRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
    QJsonObject json() const;
  };

  static constexpr const char* kDemoPassword = "demo-pass-1";
  static constexpr const char* kTwoFactorCode = "123456";

  explicit FakeService(QObject* parent = nullptr);

  // Listens on the address (loopback by default) and port (0: any free one); returns the port,
  // 0 on failure.
  quint16 start(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
  QString origin() const;
  quint16 port() const { return _port; }

  void script(const QByteArray& method, const QString& path, Script s);
  void clearScripts() { _scripts.clear(); }
  // Back to the seeded accounts, no sessions, no scripts, an empty request log.
  void reset();

  // Every API request received (control requests under /__fake/ excluded), oldest first.
  const QVector<LoggedRequest>& requests() const { return _log; }
  int count(const QByteArray& method, const QString& path) const;
  void clearLog() { _log.clear(); }

  Account& account(const QString& email);
  void putAccount(const Account& account);
  // Tokens for an account as a sign-in would issue them: {accessToken, refreshToken}.
  QPair<QString, QString> issueSession(const QString& email);
  // Every access token issued so far stops working (refresh tokens stay valid).
  void expireAccessTokens();
  void setAccessTokenTtlSeconds(int seconds) { _accessTtl = seconds; }
  // A Telegram sign-in is confirmed at the n-th poll of its code.
  void setTelegramConfirmAfter(int polls) { _telegramConfirmAfter = polls; }
  // Whether request lines are printed to standard error.
  void setVerbose(bool verbose) { _verbose = verbose; }

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
  };
  struct Session {
    QString email;
    QDateTime expiresAt;
  };
  struct TelegramLogin {
    int polls = 0;
    bool used = false;
  };
  struct Invoice {
    QString email;
    QString plan;
    QString period;
    int days = 0;
    bool paid = false;
  };

  Reply _route(const QByteArray& method, const QString& path, const QUrlQuery& query,
               const QHttpServerRequest& request);
  Reply _control(const QByteArray& method, const QString& path, const QHttpServerRequest& request);
  // The account behind a bearer header; absent when missing, unknown or expired.
  std::optional<QString> _bearer(const QHttpServerRequest& request) const;
  Reply _signedIn(const QString& email);
  Reply _accountInfo(const QString& email) const;
  Reply _link(const QString& email, const QString& serverId) const;
  Reply _invoice(const QString& email, const QJsonObject& body);
  Reply _pay(const QString& invoiceId);
  void _send(QPointer<QTcpSocket> socket, const Reply& reply, int delayMs, bool drop, const QString& line);
  void _seed();

  quint16 _port = 0;
  QHostAddress _address;
  bool _verbose = false;
  int _accessTtl = 3600;
  int _telegramConfirmAfter = 2;
  QHash<QString, Script> _scripts;  // "POST /auth/login"
  QMap<QString, Account> _accounts;
  QHash<QString, Session> _access;
  QHash<QString, QString> _refresh;     // refresh token → e-mail
  QHash<QString, QString> _challenges;  // two-factor challenge → e-mail
  QHash<QString, TelegramLogin> _telegram;
  QHash<QString, Invoice> _invoices;
  QVector<LoggedRequest> _log;
};
