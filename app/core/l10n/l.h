#pragma once

#include <QString>

#include <optional>

enum class AppLang { ru, en };

// The value's name, also used as a language tag ("ru" / "en").
QString appLangName(AppLang lang);

// Bilingual texts: every visible text is written at its point of use as a Russian/English
// pair and L picks one by the current language.
class L {
 public:
  // Current language, process-wide. English until init() has run.
  static AppLang lang;

  static const QString& t(const QString& ru, const QString& en) { return lang == AppLang::ru ? ru : en; }
  static QString t(const char* ru, const char* en) {
    return lang == AppLang::ru ? QString::fromUtf8(ru) : QString::fromUtf8(en);
  }

  // "ru" / "en" pick that language; anything else (absent included) follows the platform's
  // primary locale.
  static void init(const std::optional<QString>& code);
  // Same, with the platform locale given (a BCP 47 / POSIX name such as "uk_UA"); for tests
  // and for callers that know the locale.
  static void init(const std::optional<QString>& code, const QString& platformLocale);
  // Maps a platform locale name to the interface language: ru, be, uk, kk → ru; others → en.
  static AppLang languageForLocale(const QString& platformLocale);

  // English name of a Russian place name of the catalogue (or the name unchanged).
  static QString place(const QString& name);
};
