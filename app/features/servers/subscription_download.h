#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

// Downloads a subscription address that the user pasted among their keys. Unlike the service
// API it identifies itself (some subscription servers refuse requests without a user agent):
// the single header "User-Agent: KelvraVPN/1.0", 15 s for the whole exchange.
namespace SubscriptionDownload {
inline constexpr const char* kUserAgent = "KelvraVPN/1.0";
inline constexpr int kTimeoutMs = 15000;

// The body of a response with a status below 400. A status of 400 or more fails with
// ApiException "HTTP {status}" (text form "Exception: HTTP {status}"); a transport failure
// or time-out with TransportException. Redirects are followed.
QCoro::Task<QByteArray> fetch(QString url, int timeoutMs = kTimeoutMs);
}  // namespace SubscriptionDownload
