#pragma once

#include "core/storage/domain_routing_rule.h"
#include "platform/host.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The settings screen's texts and rules that depend on the account, the preferences and the
// helper, as plain functions of their inputs.
namespace SettingsTexts {
// The plan's name, "free" when the account has none.
QString planName(const std::optional<QString>& plan);
// "outline" for the free plan, else "solid".
QString planTagTone(const std::optional<QString>& plan);
// "plan {p}" without an end; "plan {p} · {n} days left" with one (n rounded up, 0 once past).
QString planText(const std::optional<QString>& plan, const std::optional<QDateTime>& expiresAt,
                 const QDateTime& now);
int daysLeft(const QDateTime& expiresAt, const QDateTime& now);

// The protection mode row's subtitle, tag text and tag tone.
QString protectionSubtitle(bool tunnel, DomainRoutingMode mode);
QString protectionTag(bool tunnel);
QString protectionTagTone(bool tunnel);

QString killSwitchSubtitle(bool proxyMode);

// Installed, answering and current.
bool helperHealthy(const HelperStatus& status);
// The mode sheet's helper line (not yet uppercased).
QString helperLine(const HelperStatus& status);

// The language toggle: "ru" → 1, "en" → 2, anything else → 0; and back.
int languageIndex(const QString& code);
QString languageCode(int index);

// The "blocked sites only" option's description, naming the rule-set project.
QString blockedOnlyDescription(const QString& ruleSetProject);

// Telegram's share page for the referral link, both query values percent-encoded.
QString referralShareUrl(const QString& sharePage, const QString& link);
QString referralInvitation();
}  // namespace SettingsTexts
