// Built without run-time type information, as a host may build its own code:
// its classes carry no type to ask, and asking crashes.
#include "vqmediasdk/receiptlistener.h"

#include <atomic>
#include <memory>

namespace {

class CountingReceipt : public zorvi::ReceiptListener
{
public:
    explicit CountingReceipt(std::atomic<int> &answers)
        : m_answers(answers)
    { }
    void onSuccess() override { ++m_answers; }
    void onError() override { ++m_answers; }

private:
    std::atomic<int> &m_answers;
};

} // namespace

std::unique_ptr<zorvi::ReceiptListener> receiptWithoutTypeInformation(std::atomic<int> &answers)
{
    return std::make_unique<CountingReceipt>(answers);
}
