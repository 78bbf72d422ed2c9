#pragma once

#include "features/subscription/subscription_model.h"

#include <QtQml/qqml.h>

// The plans tab's model as a QML type: the screen makes its own when it is first shown, wired
// to the application's account, feedback and window.
class SubscriptionScreenItem : public SubscriptionModel {
  Q_OBJECT
  QML_NAMED_ELEMENT(SubscriptionModel)
 public:
  explicit SubscriptionScreenItem(QObject* parent = nullptr);
};

// The card and chip types, so that QML knows their members.
struct PlanCardItemForeign {
  Q_GADGET
  QML_FOREIGN(PlanCardItem)
  QML_ANONYMOUS
};
struct PeriodChipItemForeign {
  Q_GADGET
  QML_FOREIGN(PeriodChipItem)
  QML_ANONYMOUS
};
