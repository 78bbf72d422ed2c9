#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>

// The dark theme as QML sees it: the palette roles, the three type families (with the icon
// font) and the layout test. Values come from core/theme; this class only hands them to QML.
// The bundled fonts are registered by loadFonts() before the window is made (a font added
// later makes the window lay out every text again).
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

  // Registers the fonts embedded under :/fonts once per process. Safe to call again; called
  // before the QML engine loads the window.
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
  // The largest pixel size, from maxSize down to minSize, at which the text in the heading
  // style (the condensed family, bold, capitals, the given letter spacing) fits the width on one
  // line. Measured at the largest size and scaled, then checked: the text is laid out in at
  // most two sizes, where fitting by trial lays it out in every size it tries.
  Q_INVOKABLE int fitHeadSize(const QString& text, double width, double letterSpacing, int maxSize,
                              int minSize) const;
  // The darkest colour of a surface tone (0 red, 1 amber, 2 green).
  Q_INVOKABLE QColor toneBase(int tone) const;
};
