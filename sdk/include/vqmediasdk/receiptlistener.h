#pragma once

#include "vqmediasdk/zorvi_export.h"

#include <string>

namespace zorvi {

// The result of one call; answered at most once, on an SDK thread.
// The listener interfaces keep their operations in declaration order: a host
// compiled against the library calls and overrides them by that order.
class ZORVI_EXPORT ReceiptListener
{
public:
    ReceiptListener() = default;
    ReceiptListener(const ReceiptListener &) = default;
    ReceiptListener &operator=(const ReceiptListener &) { return *this; }
    virtual ~ReceiptListener();
    virtual void onSuccess(const std::string &result);
    virtual void onSuccess() = 0;
    // Calls onError(); a host that wants the message overrides this one.
    virtual void onError(const std::string &message);
    virtual void onError() = 0;
};

} // namespace zorvi
