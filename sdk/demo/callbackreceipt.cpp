#include "callbackreceipt.h"

CallbackReceipt::CallbackReceipt(Handler handler)
    : m_handler(std::move(handler))
{ }

void CallbackReceipt::onSuccess(const std::string &)
{
    m_handler(true, std::string());
}

void CallbackReceipt::onSuccess()
{
    m_handler(true, std::string());
}

void CallbackReceipt::onError(const std::string &message)
{
    m_handler(false, message);
}

void CallbackReceipt::onError()
{
    m_handler(false, std::string());
}
