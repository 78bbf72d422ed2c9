/*
 * Checks the form validation helpers for registration and password recovery, with texts in the
 * language that L::init picks before each block. Each registration case names the first check
 * expected to fail, or none, which fixes the order: the email first, then an empty password, then
 * the length, then whether the repeat matches.
 */
#include "features/auth/auth_screens.h"

#include "core/l10n/l.h"

#include <gtest/gtest.h>

namespace {
struct RegistrationCase {
  const char* name;
  QString email;
  QString password;
  QString repeat;
  std::optional<QString> english;  // the first failing check, or none
};
}  // namespace

TEST(AuthRules, RegistrationChecksComeInTheirOrder) {
  L::init(QStringLiteral("en"));
  // "anna@" passes the email check, so some text and an at sign are enough. Blanks around the
  // email are trimmed, but blanks inside a password count toward its minimum of eight characters.
  const std::vector<RegistrationCase> cases = {
      {"all empty: only the e-mail is reported", "", "", "", "Enter a valid email."},
      {"blank e-mail", "   ", "password1", "password1", "Enter a valid email."},
      {"no @", "anna.example.com", "password1", "password1", "Enter a valid email."},
      {"a name and @ passes, the short password fails", "anna@", "short", "short",
       "Password must be at least 8 characters."},
      {"empty password", "anna@example.com", "", "", "Enter a password."},
      {"seven characters", "anna@example.com", "1234567", "1234567",
       "Password must be at least 8 characters."},
      {"exactly eight characters passes", "anna@example.com", "12345678", "12345678", std::nullopt},
      {"blanks count as characters", "anna@example.com", "    1234", "    1234", std::nullopt},
      {"repeat differs", "anna@example.com", "password1", "password2", "Passwords do not match."},
      {"e-mail with blanks around passes", "  anna@example.com  ", "password1", "password1", std::nullopt},
  };
  for (const auto& c : cases) {
    // The case name is streamed into the failure message so that a failing row can be told apart.
    EXPECT_EQ(AuthRules::registrationError(c.email, c.password, c.repeat), c.english) << c.name;
  }
}

TEST(AuthRules, RussianTextsAndTheRecoveryCheck) {
  // Switching to Russian changes the texts that the same checks return.
  L::init(QStringLiteral("ru"));
  EXPECT_EQ(AuthRules::registrationError("", "", ""), QStringLiteral("Введите корректный email."));
  EXPECT_EQ(AuthRules::registrationError("a@b", "12345678", "12345679"),
            QStringLiteral("Пароли не совпадают."));
  // The recovery form's text has no full stop.
  EXPECT_EQ(AuthRules::recoveryError(" anna "), QStringLiteral("Введите корректный email"));
  // Blanks around a valid address are trimmed before the recovery check.
  EXPECT_EQ(AuthRules::recoveryError(" anna@example.com "), std::nullopt);
  L::init(QStringLiteral("en"));
  // The English recovery text also has no full stop.
  EXPECT_EQ(AuthRules::recoveryError("anna"), QStringLiteral("Enter a valid email"));
}

TEST(AuthRules, LoginNotePrefersTheServiceErrorOverTheExpiryNote) {
  L::init(QStringLiteral("en"));
  const QString expiry = QStringLiteral("Your session has expired: a sign-in lasts 30 days. Sign in again.");
  // With no service error and no expiry the note is an empty string; once a service error is
  // given, it wins over the expiry note.
  EXPECT_EQ(AuthRules::loginNote(std::nullopt, false), QString());
  EXPECT_EQ(AuthRules::loginNote(std::nullopt, true), expiry);
  EXPECT_EQ(AuthRules::loginNote(QStringLiteral("Invalid password"), true),
            QStringLiteral("Invalid password"));
}
