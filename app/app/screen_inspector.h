#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QQuickItem;
class QQuickWindow;

// Reads the window the way a screen reader and a person do: the texts drawn on the top layer
// (an open modal sheet hides what is under it), and the controls by the role and name their
// Accessible attached properties give them. The debugging driver's screen, click, type and wait
// commands are built on it; nothing else in the application uses it.
class ScreenInspector {
 public:
  struct Control {
    QPointer<QQuickItem> item;
    QString name;
    QString role;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    bool editable = false;
    QString value;
    int row = -1;  // its place in a list (a list view's delegate index), else -1
  };

  // An interactive item that a screen reader would find nameless (the accessibility audit).
  struct Unnamed {
    QString type;
    QString role;
    QString within;  // the type of the item it sits in
    QRectF rect;
  };

  struct Reading {
    QStringList texts;
    std::vector<Control> controls;
    std::vector<Unnamed> unnamed;
  };

  explicit ScreenInspector(QQuickWindow* window);

  // An item laid over the whole window (the kit's gallery): while it is shown, what is under
  // it is out of reach, as under a modal sheet.
  void setCover(QQuickItem* cover) { _cover = cover; }

  // The top layer's texts and controls in reading order.
  Reading read() const;

  // The controls of the top layer with this accessible name (exact, else case-insensitive).
  std::vector<Control> find(const QString& name) const;

  // Waits (at most timeoutMs) for the window to prepare its next frame, so that what was
  // just shown or resized has its final place before it is looked for or pressed; false when
  // no frame came.
  bool settle(int timeoutMs = 200) const;

  // Scrolls any enclosing flickable so the item's centre is inside it; returns that centre in
  // window coordinates.
  QPointF bringIntoView(QQuickItem* item) const;

  // Scrolls the scrolling area with this accessible name: by `pages` of its own height
  // (negative: up), or to its start or end. Where it stopped, as {atStart, atEnd}; an error
  // text when there is no such area on the top layer.
  QJsonObject scroll(const QString& name, const QString& to, double pages, QString* error) const;

  // The item a press at the point would reach instead of this control (one that lies over
  // it), or null when the press reaches the control.
  QQuickItem* coveredBy(QQuickItem* control, QPointF point) const;
  // A left-button press and release at the point, delivered to the window like the pointer's.
  void clickAt(QPointF point) const;
  // Focuses the field and replaces its text key by key (change handlers run as for typing).
  bool typeInto(QQuickItem* field, const QString& text, QString* error) const;
  // Sends a key press and release to the item with the active focus; false for an unknown key.
  bool sendKey(const QString& key) const;

  static QJsonObject toJson(const Control& c);
  // The QML type an item was made from ("SolidButton" rather than "SolidButton_QMLTYPE_12").
  static QString typeName(const QQuickItem* item);

 private:
  void _walk(QQuickItem* item, Reading& out, bool underNamedControl) const;
  QList<QQuickItem*> _layerRoots() const;
  bool _shown(QQuickItem* item) const;

  QPointer<QQuickWindow> _window;
  QPointer<QQuickItem> _cover;
};
