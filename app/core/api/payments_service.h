#pragma once

#include "core/api/api_client.h"
#include "core/api/plans_catalog.h"

#include <QPointer>

#include <optional>

class SessionTokens;

// An invoice created at the service. Immutable.
struct InvoiceResult {
  QString paymentLink;  // opened in the browser
  double amountUsd = 0;
};

// Creates invoices for the paid plans; payment happens in the browser and the new plan comes
// back through the account info.
class PaymentsService {
 public:
  PaymentsService(ApiConfig api, SessionTokens* auth) : _client(std::move(api)), _auth(auth) {}

  // POST /payments/create-invoice {"plan","period"[,"days"]}, JSON and bearer, 15 s. "days"
  // goes out only for the `days` period with a day count. Fails with AuthRequiredException,
  // ApiException(the body's "error" or "Could not create an invoice, try again later"),
  // FormatException for a 200 body without "paymentLink"/"amountUsd", or a transport failure.
  QCoro::Task<InvoiceResult> createInvoice(QString plan, PlanPeriod period,
                                           std::optional<int> days = std::nullopt) const;

 private:
  ApiClient _client;
  QPointer<SessionTokens> _auth;
};
