#include "screen_inspector.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <map>

namespace {
// The QML attached object behind `Accessible.*`: made with the item as its QObject parent, so
// it is found among the item's children without reaching into Qt's private headers.
QObject* accessibleOf(const QQuickItem* item) {
  for (QObject* child : item->children())
    if (child->inherits("QQuickAccessibleAttached")) return child;
  return nullptr;
}

QAccessible::Role roleOf(const QObject* attached) {
  return attached ? QAccessible::Role(attached->property("role").toInt()) : QAccessible::NoRole;
}

QString roleName(QAccessible::Role role) {
  QString key = QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
  if (!key.isEmpty()) key[0] = key[0].toLower();
  return key;
}

// Roles a person operates (as opposed to texts, panes and groups).
bool isControlRole(QAccessible::Role role) {
  switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PageTab:
    case QAccessible::EditableText:
    case QAccessible::Link:
    case QAccessible::ComboBox:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
      return true;
    default:
      return false;
  }
}

// Something a pointer or the keyboard can operate, whatever its accessible properties say.
bool isInteractive(const QQuickItem* item) {
  // A mouse area's own "enabled" shadows the item's.
  if (item->inherits("QQuickMouseArea"))
    return item->isEnabled() && item->property("enabled").toBool() &&
           item->property("acceptedButtons").toInt() != 0;
  if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
    return !item->property("readOnly").toBool();
  for (const QObject* child : item->children())
    if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool()) return true;
  return false;
}

bool insideFlickable(const QQuickItem* item) {
  for (const QQuickItem* p = item->parentItem(); p; p = p->parentItem())
    if (p->inherits("QQuickFlickable")) return true;
  return false;
}

// The index of the list row (a list view's delegate) the item lies in, else -1.
int listRow(const QQuickItem* item) {
  for (const QQuickItem* p = item; p; p = p->parentItem()) {
    const QQuickItem* content = p->parentItem();
    if (!content || !content->parentItem() || !content->parentItem()->inherits("QQuickItemView")) continue;
    if (const QVariant index = p->property("index"); index.isValid()) return index.toInt();
    if (const QQmlContext* context = qmlContext(p)) {
      const QVariant index = context->contextProperty(QStringLiteral("index"));
      if (index.isValid()) return index.toInt();
    }
    return -1;
  }
  return -1;
}

double effectiveOpacity(const QQuickItem* item) {
  double o = 1;
  for (; item; item = item->parentItem()) o *= item->opacity();
  return o;
}

QList<QQuickItem*> readingOrder(const QQuickItem* item) {
  QList<QQuickItem*> children = item->childItems();
  std::stable_sort(children.begin(), children.end(),
                   [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
  return children;
}

// The text as drawn: a field's display text (bullets for a secret), a label after the
// capitalisation its font applies.
QString shownText(const QQuickItem* item) {
  QString text;
  if (item->inherits("QQuickTextInput"))
    text = item->property("displayText").toString();
  else if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit"))
    text = item->property("text").toString();
  else
    return {};
  switch (item->property("font").value<QFont>().capitalization()) {
    case QFont::AllUppercase:
    case QFont::SmallCaps:
      return text.toUpper();
    case QFont::AllLowercase:
      return text.toLower();
    default:
      return text;
  }
}

struct KeySpec {
  Qt::Key key;
  const char* text;
};

const std::map<QString, KeySpec>& keyTable() {
  static const std::map<QString, KeySpec> table{
      {QStringLiteral("Return"), {Qt::Key_Return, "\r"}},
      {QStringLiteral("Enter"), {Qt::Key_Enter, "\r"}},
      {QStringLiteral("Escape"), {Qt::Key_Escape, "\x1b"}},
      {QStringLiteral("Tab"), {Qt::Key_Tab, "\t"}},
      {QStringLiteral("Backtab"), {Qt::Key_Backtab, ""}},
      {QStringLiteral("Back"), {Qt::Key_Back, ""}},
      {QStringLiteral("Backspace"), {Qt::Key_Backspace, "\b"}},
      {QStringLiteral("Delete"), {Qt::Key_Delete, ""}},
      {QStringLiteral("Space"), {Qt::Key_Space, " "}},
      {QStringLiteral("Up"), {Qt::Key_Up, ""}},
      {QStringLiteral("Down"), {Qt::Key_Down, ""}},
      {QStringLiteral("Left"), {Qt::Key_Left, ""}},
      {QStringLiteral("Right"), {Qt::Key_Right, ""}},
      {QStringLiteral("Home"), {Qt::Key_Home, ""}},
      {QStringLiteral("End"), {Qt::Key_End, ""}},
  };
  return table;
}
}  // namespace

ScreenInspector::ScreenInspector(QQuickWindow* window) : _window(window) {}

QList<QQuickItem*> ScreenInspector::_layerRoots() const {
  if (!_window || !_window->contentItem()) return {};
  // An open modal popup (a sheet, a dialog) is the top layer: what is under it cannot be
  // reached. Popups live in the window's overlay, a child of the content item.
  QQuickItem* topModal = nullptr;
  std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (item->inherits("QQuickPopupItem")) {
      const QObject* popup = item->parent();
      if (popup && popup->property("modal").toBool()) topModal = item;
      return;
    }
    for (QQuickItem* child : readingOrder(item)) find(child);
  };
  find(_window->contentItem());
  if (topModal) return {topModal};
  if (_cover && _cover->isVisible()) return {_cover.data()};
  return {_window->contentItem()};
}

bool ScreenInspector::_shown(QQuickItem* item) const {
  if (!item->isVisible() || effectiveOpacity(item) < 0.01) return false;
  // What lies in a scrolling area counts as on the screen: a person scrolls to it.
  if (insideFlickable(item)) return true;
  const QRectF rect = item->mapRectToScene(
      QRectF(0, 0, std::max<qreal>(item->width(), 1), std::max<qreal>(item->height(), 1)));
  return rect.intersects(QRectF(0, 0, _window->width(), _window->height()));
}

void ScreenInspector::_walk(QQuickItem* item, Reading& out, bool underNamedControl) const {
  if (!item->isVisible() || item->opacity() <= 0.0) return;
  const QObject* attached = accessibleOf(item);
  // Decorative items (icons drawn from a font, ornaments) are hidden from accessibility and
  // from the reading.
  if (attached && attached->property("ignored").toBool()) return;

  const QAccessible::Role role = roleOf(attached);
  const bool shown = _shown(item);
  if (shown && isControlRole(role)) {
    Control c;
    c.item = item;
    c.name = attached->property("name").toString();
    // Qt gives a password field no name; the kit's fields name it in the description.
    if (c.name.isEmpty() && attached->property("passwordEdit").toBool())
      c.name = attached->property("description").toString();
    c.role = roleName(role);
    c.enabled = item->isEnabled();
    c.checkable = attached->property("checkable").toBool() || role == QAccessible::CheckBox ||
                  role == QAccessible::RadioButton || role == QAccessible::PageTab;
    c.checked = attached->property("checked").toBool();
    c.editable = role == QAccessible::EditableText;
    if (c.editable) c.value = shownText(item);
    if (insideFlickable(item)) c.row = listRow(item);
    if (c.name.isEmpty())
      out.unnamed.push_back({typeName(item), c.role, ScreenInspector::typeName(item->parentItem()),
                             item->mapRectToScene(item->boundingRect())});
    else
      underNamedControl = true;
    out.controls.push_back(std::move(c));
  } else if (shown && !underNamedControl && isInteractive(item)) {
    out.unnamed.push_back({typeName(item), roleName(role), typeName(item->parentItem()),
                           item->mapRectToScene(item->boundingRect())});
  }
  if (shown) {
    const QString text = shownText(item);
    if (!text.trimmed().isEmpty()) out.texts.append(text);
  }
  for (QQuickItem* child : readingOrder(item)) _walk(child, out, underNamedControl);
}

ScreenInspector::Reading ScreenInspector::read() const {
  Reading out;
  for (QQuickItem* root : _layerRoots()) _walk(root, out, false);
  return out;
}

std::vector<ScreenInspector::Control> ScreenInspector::find(const QString& name) const {
  const Reading r = read();
  std::vector<Control> exact, loose;
  for (const Control& c : r.controls) {
    if (c.name == name)
      exact.push_back(c);
    else if (c.name.compare(name, Qt::CaseInsensitive) == 0)
      loose.push_back(c);
  }
  return exact.empty() ? loose : exact;
}

bool ScreenInspector::settle(int timeoutMs) const {
  if (!_window || !_window->isExposed()) return false;
  // The window lays out (positioners, popups sizing to their content) while it prepares a
  // frame, just before afterAnimating.
  bool framed = false;
  const QMetaObject::Connection c =
      QObject::connect(_window, &QQuickWindow::afterAnimating, _window, [&framed] { framed = true; });
  _window->update();
  QElapsedTimer waited;
  waited.start();
  while (!framed && waited.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QObject::disconnect(c);
  return framed;
}

QPointF ScreenInspector::bringIntoView(QQuickItem* item) const {
  const QPointF centre(item->width() / 2, item->height() / 2);
  for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
    if (!p->inherits("QQuickFlickable")) continue;
    const QPointF at = item->mapToItem(p, centre);
    const auto scroll = [&](const char* posName, const char* sizeName, const char* originName, qreal where,
                            qreal extent) {
      if (where >= 0 && where <= extent) return;
      const qreal pos = p->property(posName).toReal();
      const qreal origin = p->property(originName).toReal();
      const qreal max = std::max(origin, origin + p->property(sizeName).toReal() - extent);
      p->setProperty(posName, std::clamp(pos + where - extent / 2, origin, max));
    };
    scroll("contentY", "contentHeight", "originY", at.y(), p->height());
    scroll("contentX", "contentWidth", "originX", at.x(), p->width());
  }
  return item->mapToScene(centre);
}

QJsonObject ScreenInspector::scroll(const QString& name, const QString& to, double pages,
                                    QString* error) const {
  QQuickItem* area = nullptr;
  std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
    if (area || !item->isVisible()) return;
    if (item->inherits("QQuickFlickable")) {
      const QObject* attached = accessibleOf(item);
      if (attached && attached->property("name").toString() == name) {
        area = item;
        return;
      }
    }
    for (QQuickItem* child : item->childItems()) find(child);
  };
  for (QQuickItem* root : _layerRoots()) find(root);
  if (!area) {
    if (error) *error = QStringLiteral("no scrolling area named \"%1\" on the screen").arg(name);
    return {};
  }
  const auto bounds = [area] {
    const qreal origin = area->property("originY").toReal();
    return std::pair{origin,
                     std::max(origin, origin + area->property("contentHeight").toReal() - area->height())};
  };
  // A list view learns its whole height only as it makes its rows, so the end is found by
  // going there until it stays put.
  const bool toStart = to == QLatin1String("start"), toEnd = to == QLatin1String("end");
  for (int step = 0; step < 8; ++step) {
    const auto [start, end] = bounds();
    qreal target = toStart ? start
                   : toEnd ? end
                           : area->property("contentY").toReal() + pages * area->height();
    target = std::clamp(target, start, end);
    area->setProperty("contentY", target);
    settle();
    if (!toStart && !toEnd) break;
    const auto [startNow, endNow] = bounds();
    if (toStart ? startNow >= target - 0.5 : endNow <= target + 0.5) break;
  }
  const auto [start, end] = bounds();
  const qreal pos = area->property("contentY").toReal();
  return {{"ok", true}, {"atStart", pos <= start + 0.5}, {"atEnd", pos >= end - 0.5}};
}

QString ScreenInspector::typeName(const QQuickItem* item) {
  if (!item) return {};
  QString name = QString::fromLatin1(item->metaObject()->className());
  if (const qsizetype cut = name.indexOf(QLatin1String("_QMLTYPE_")); cut > 0) name.truncate(cut);
  if (const qsizetype cut = name.indexOf(QLatin1String("_QML_")); cut > 0) name.truncate(cut);
  return name;
}

namespace {
// The topmost item under the scene point that takes mouse presses, as the window's delivery
// would find it (children before their parent, the later-painted first).
QQuickItem* pressTarget(QQuickItem* item, QPointF scenePoint) {
  if (!item->isVisible() || !item->isEnabled()) return nullptr;
  // Outside a clipping item (a scrolling area) its children take no presses, as in delivery.
  if (item->clip() && !item->contains(item->mapFromScene(scenePoint))) return nullptr;
  QList<QQuickItem*> children = readingOrder(item);
  for (auto it = children.crbegin(); it != children.crend(); ++it)
    if (QQuickItem* hit = pressTarget(*it, scenePoint)) return hit;
  // The popups' layer itself only blocks under a modal popup, and the layers already leave
  // out what a modal popup covers.
  if (item->inherits("QQuickOverlay")) return nullptr;
  if (item->acceptedMouseButtons() != Qt::NoButton && item->contains(item->mapFromScene(scenePoint)))
    return item;
  return nullptr;
}
}  // namespace

QQuickItem* ScreenInspector::coveredBy(QQuickItem* control, QPointF point) const {
  if (!_window || !_window->contentItem()) return nullptr;
  QQuickItem* hit = pressTarget(_window->contentItem(), point);
  // The control itself, a part of it, or something it lies in (a scrolling area) all pass
  // the press on to it.
  if (!hit || hit == control || control->isAncestorOf(hit) || hit->isAncestorOf(control)) return nullptr;
  return hit;
}

void ScreenInspector::clickAt(QPointF point) const {
  if (!_window) return;
  const QPointF global = _window->mapToGlobal(point);
  QMouseEvent move(QEvent::MouseMove, point, point, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(_window, &move);
  QMouseEvent press(QEvent::MouseButtonPress, point, point, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(_window, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, point, point, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(_window, &release);
}

bool ScreenInspector::typeInto(QQuickItem* field, const QString& text, QString* error) const {
  if (!_window) return false;
  clickAt(bringIntoView(field));
  if (!field->hasActiveFocus()) field->forceActiveFocus(Qt::MouseFocusReason);
  if (!field->hasActiveFocus()) {
    if (error) *error = QStringLiteral("the field does not take the focus");
    return false;
  }
  QMetaObject::invokeMethod(field, "selectAll");
  const auto key = [&](int code, const QString& chars) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, chars);
    QCoreApplication::sendEvent(_window, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, chars);
    QCoreApplication::sendEvent(_window, &release);
  };
  // The selection goes first, as when a person selects everything and types over it.
  if (!field->property("selectedText").toString().isEmpty()) key(Qt::Key_Backspace, QString());
  for (qsizetype i = 0; i < text.size(); ++i) {
    QString chars(text[i]);
    if (text[i].isHighSurrogate() && i + 1 < text.size()) chars += text[++i];
    const char16_t u = chars[0].toUpper().unicode();
    const int code = (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || u == u' ' ? int(u) : 0;
    key(code, chars);
  }
  if (field->property("text").toString() != text) {
    if (error) *error = QStringLiteral("the field did not take the whole text");
    return false;
  }
  return true;
}

bool ScreenInspector::sendKey(const QString& name) const {
  const auto it = keyTable().find(name);
  if (it == keyTable().end() || !_window) return false;
  const QString text = QString::fromLatin1(it->second.text);
  QKeyEvent press(QEvent::KeyPress, it->second.key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(_window, &press);
  QKeyEvent release(QEvent::KeyRelease, it->second.key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(_window, &release);
  return true;
}

QJsonObject ScreenInspector::toJson(const Control& c) {
  QJsonObject o{{"name", c.name}, {"role", c.role}, {"enabled", c.enabled}};
  if (c.checkable) o.insert(QStringLiteral("checked"), c.checked);
  if (c.editable) o.insert(QStringLiteral("value"), c.value);
  if (c.row >= 0) o.insert(QStringLiteral("row"), c.row);
  return o;
}
