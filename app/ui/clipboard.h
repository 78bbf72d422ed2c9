/*
 * Gives QML a singleton that writes and reads the system clipboard as plain text.
 */
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QObject>

// The system clipboard for QML: Clipboard.setText(text).
class Clipboard : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  Q_INVOKABLE void setText(const QString& text) { QGuiApplication::clipboard()->setText(text); }
  Q_INVOKABLE QString text() const { return QGuiApplication::clipboard()->text(); }
};
