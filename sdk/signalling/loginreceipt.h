#pragma once

#include "vqmediasdk/receiptlistener.h"

namespace zorvi {

// The connection manager's receipt of one login: passes the outcome on to the
// host's listener, when there is one.
class LoginReceipt : public ReceiptListener
{
public:
    explicit LoginReceipt(ReceiptListener *host);
    void onSuccess(const std::string &result) override;
    void onSuccess() override;
    void onError(const std::string &message) override;
    void onError() override;

private:
    ReceiptListener *const m_host;
};

} // namespace zorvi
