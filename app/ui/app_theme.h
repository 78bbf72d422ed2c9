#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The dark theme as QML sees it: the palette roles, the three type families (with the icon
// font) and the layout test. Values come from core/theme; this class only hands them to QML.
// Creating it embeds the bundled fonts, so the first QML that asks for a colour or a family
// has the families in place before any text is laid out.
class AppTheme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  Q_PROPERTY(QColor surface READ surface CONSTANT)
  Q_PROPERTY(QColor panel READ panel CONSTANT)
  Q_PROPERTY(QColor line READ line CONSTANT)
  Q_PROPERTY(QColor divider READ divider CONSTANT)
  Q_PROPERTY(QColor outlineGrey READ outlineGrey CONSTANT)
  Q_PROPERTY(QColor cream READ cream CONSTANT)
  Q_PROPERTY(QColor muted READ muted CONSTANT)
  Q_PROPERTY(QColor faint READ faint CONSTANT)
  Q_PROPERTY(QColor green READ green CONSTANT)
  Q_PROPERTY(QColor greenDeep READ greenDeep CONSTANT)
  Q_PROPERTY(QColor red READ red CONSTANT)
  Q_PROPERTY(QColor redDeep READ redDeep CONSTANT)
  Q_PROPERTY(QColor errorText READ errorText CONSTANT)
  Q_PROPERTY(QColor orange READ orange CONSTANT)
  Q_PROPERTY(QColor brandRed READ brandRed CONSTANT)

  // Body text (the theme's default), headings and big numbers, labels and console, icons.
  Q_PROPERTY(QString sans READ sans CONSTANT)
  Q_PROPERTY(QString head READ head CONSTANT)
  Q_PROPERTY(QString mono READ mono CONSTANT)
  Q_PROPERTY(QString icons READ icons CONSTANT)
  // False when the icon font is missing: icons then draw as plain symbols.
  Q_PROPERTY(bool iconFont READ iconFont CONSTANT)
  Q_PROPERTY(int wideFrom READ wideFrom CONSTANT)

public:
  explicit AppTheme(QObject* parent = nullptr);

  // Registers the fonts embedded under :/fonts once per process. Safe to call again.
  static void loadFonts();

  static QColor surface();
  static QColor panel();
  static QColor line();
  static QColor divider();
  static QColor outlineGrey();
  static QColor cream();
  static QColor muted();
  static QColor faint();
  static QColor green();
  static QColor greenDeep();
  static QColor red();
  static QColor redDeep();
  static QColor errorText();
  static QColor orange();
  static QColor brandRed();

  QString sans() const;
  QString head() const;
  QString mono() const;
  QString icons() const;
  bool iconFont() const;
  int wideFrom() const;

  Q_INVOKABLE QColor creamAlpha(double a) const;
  Q_INVOKABLE QColor surfaceAlpha(double a) const;
  // True when a window of this width gets the desktop layout.
  Q_INVOKABLE bool wide(double width) const;
  // The darkest colour of a surface tone (0 red, 1 amber, 2 green).
  Q_INVOKABLE QColor toneBase(int tone) const;
};
