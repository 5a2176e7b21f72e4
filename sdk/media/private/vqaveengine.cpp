#include "vqaveengine.h"

#include "linuxaveengine.h"
#include "sdkconfig.h"

#include <mutex>

namespace zorvi {

namespace {

std::mutex g_engineMutex;

std::unique_ptr<AveEngine> &engineSlot()
{
    // Left alive at exit: engine threads may still raise events while other
    // statics go away.
    static auto *slot = new std::unique_ptr<AveEngine>();
    return *slot;
}

} // namespace

AveEngine &aveEngine()
{
    std::lock_guard<std::mutex> lock(g_engineMutex);
    std::unique_ptr<AveEngine> &slot = engineSlot();
    if (!slot) {
        LinuxAveEngineOptions options;
        options.microphone = sdkConfig().microphone;
        slot = createLinuxAveEngine(options);
    }
    return *slot;
}

bool installAveEngine(std::unique_ptr<AveEngine> engine)
{
    std::lock_guard<std::mutex> lock(g_engineMutex);
    std::unique_ptr<AveEngine> &slot = engineSlot();
    if (slot || !engine)
        return false;
    slot = std::move(engine);
    return true;
}

} // namespace zorvi
