#include "vqstreamthreads.h"

#include "vqmediabridge.h"
#include "vqmediahelper.h"
#include "vqplaythread.h"
#include "vqpublishthread.h"

namespace zorvi {

namespace {

// Publish and play threads over the process's engine owner and event bridge,
// for the signalling SDK's user and room.
class ProcessStreamThreads : public VqStreamThreads
{
public:
    std::unique_ptr<VqPublishStream> makePublishThread() override
    {
        return std::make_unique<VqPublishThread>(VqMediaHelper::getInstance(), VqMediaBridge::instance());
    }
    std::unique_ptr<VqPlayStream> makePlayThread() override
    {
        return std::make_unique<VqPlayThread>(VqMediaHelper::getInstance(), VqMediaBridge::instance());
    }
};

} // namespace

VqStreamThreads &streamThreadsOfProcess()
{
    static ProcessStreamThreads threads;
    return threads;
}

} // namespace zorvi
