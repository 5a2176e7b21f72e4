#pragma once

#include "vqmediasdk/receiptlistener.h"

namespace zorvi {

// A receipt of the SDK's own, kept alive by its owner until it is answered.
// A publish asked with one outside the room waits for the stream's next
// publish in the room, which the signalling facade makes after every join. A
// host's receipt is never kept so: outside the room it hears nothing, and
// the host may free it as soon as the call returns.
class RoomWaitReceipt : public ReceiptListener
{
};

} // namespace zorvi
