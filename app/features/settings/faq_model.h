#pragma once

#include <QObject>
#include <QVariantList>

// The FAQ: a fixed list of questions and answers in the current language, as an accordion
// with at most one answer open.
class FaqModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList items READ items NOTIFY changed)
  Q_PROPERTY(int openIndex READ openIndex NOTIFY changed)
 public:
  using QObject::QObject;

  struct FaqItem {
    QString question;
    QString answer;
  };
  // Made at each use, so that it follows the language.
  static QList<FaqItem> faqItems();

  // [{number "01", question, answer}], in the current language.
  QVariantList items() const;
  int openIndex() const { return _open; }
  // Opens item i, or closes it when it was the open one.
  Q_INVOKABLE void press(int index);
  // The language changed: the texts are read again.
  Q_INVOKABLE void refresh() { emit changed(); }

 signals:
  void changed();

 private:
  int _open = -1;
};
