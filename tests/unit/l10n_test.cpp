/*
 * Checks language choice and translation in L: the default language, how init maps a stored code
 * and a platform locale name to a language, and how t and place pick text.
 */
#include "core/l10n/l.h"

#include <gtest/gtest.h>

namespace {
// Restores the language seen at construction, so tests that change L::lang leave it as they found
// it.
struct LangGuard {
  AppLang saved = L::lang;
  ~LangGuard() { L::lang = saved; }
};
}  // namespace

TEST(L, EnglishBeforeInit) {
  // A fresh process starts in English; this test binary never calls init before this test.
  EXPECT_EQ(L::t("да", "yes"), "yes");
}

TEST(L, InitMapsCodesAndPlatformLocales) {
  LangGuard guard;
  struct Case {
    std::optional<QString> code;
    const char* platform;
    AppLang expected;
  };
  // A stored ru or en wins over the platform. With no code, system or an unknown code, Russian,
  // Ukrainian, Belarusian and Kazakh locales give Russian and anything else English; a dash works
  // in place of the underscore.
  const Case cases[] = {
      {QStringLiteral("ru"), "de_DE", AppLang::ru},
      {QStringLiteral("en"), "ru_RU", AppLang::en},
      {std::nullopt, "ru_RU", AppLang::ru},
      {std::nullopt, "uk_UA", AppLang::ru},
      {std::nullopt, "be_BY", AppLang::ru},
      {std::nullopt, "kk_KZ", AppLang::ru},
      {std::nullopt, "de_DE", AppLang::en},
      {std::nullopt, "iw_IL", AppLang::en},
      {std::nullopt, "C", AppLang::en},
      {QStringLiteral("fr"), "uk-UA", AppLang::ru},  // unexpected stored value behaves like "system"
      {QStringLiteral("system"), "en_US", AppLang::en},
  };
  for (const auto& c : cases) {
    L::init(c.code, QString::fromLatin1(c.platform));
    EXPECT_EQ(L::lang, c.expected) << c.code.value_or(QStringLiteral("(none)")).toStdString() << " "
                                   << c.platform;
  }
}

TEST(L, PickAndPlace) {
  LangGuard guard;
  L::lang = AppLang::en;
  EXPECT_EQ(L::t("да", "yes"), "yes");
  // place translates a known city and keeps a trailing number after a space, spacing included; an
  // unknown name, or a number joined to the word, comes back unchanged.
  EXPECT_EQ(L::place(QStringLiteral("Франкфурт 2")), "Frankfurt 2");
  EXPECT_EQ(L::place(QStringLiteral("Франкфурт  12")), "Frankfurt  12");
  EXPECT_EQ(L::place(QStringLiteral("Нью-Йорк")), "New York");
  EXPECT_EQ(L::place(QStringLiteral("Сингапур")), "Singapore");
  EXPECT_EQ(L::place(QStringLiteral("Атлантида")), "Атлантида");
  EXPECT_EQ(L::place(QStringLiteral("Атлантида 3")), "Атлантида 3");
  EXPECT_EQ(L::place(QStringLiteral("Франкфурт2")), "Франкфурт2");
  L::lang = AppLang::ru;
  EXPECT_EQ(L::t("да", "yes"), "да");
  EXPECT_EQ(L::place(QStringLiteral("Франкфурт 2")), "Франкфурт 2");
}
