#pragma once

#include <QString>

#include <exception>

// The user's words for a failure of a link fetch, an invoice or another service call: the
// service's codes ("paid_plan_required", "server_inactive", "email_not_verified",
// "user_blocked"), the transport failures, short texts as they are, long ones replaced.
// Shared by the connect flow, the subscription screen, the servers screen and kelvractl.
QString humanizeError(const QString& failureText);
QString humanizeError(const std::exception& failure);

// Whether a failure's text looks like the network rather than the service (the connect flow
// then diagnoses the network).
bool looksLikeNetworkFailure(const QString& failureText);
