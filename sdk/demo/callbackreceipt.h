#pragma once

#include "vqmediasdk/receiptlistener.h"

#include <functional>
#include <string>

// A call's outcome handed to a function: (true, "") or (false, the error's
// text, which may be empty). Runs on the SDK's thread.
class CallbackReceipt : public zorvi::ReceiptListener
{
public:
    using Handler = std::function<void(bool ok, const std::string &text)>;

    explicit CallbackReceipt(Handler handler);

    void onSuccess(const std::string &result) override;
    void onSuccess() override;
    void onError(const std::string &message) override;
    void onError() override;

private:
    Handler m_handler;
};
