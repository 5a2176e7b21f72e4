#include "loginreceipt.h"

namespace zorvi {

LoginReceipt::LoginReceipt(ReceiptListener *host)
    : m_host(host)
{ }

void LoginReceipt::onSuccess(const std::string &) { }

void LoginReceipt::onSuccess()
{
    if (m_host)
        m_host->onSuccess();
}

void LoginReceipt::onError(const std::string &message)
{
    if (m_host)
        m_host->onError(message);
}

void LoginReceipt::onError()
{
    if (m_host)
        m_host->onError();
}

} // namespace zorvi
