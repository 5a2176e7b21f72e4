// The recorder's reports as the controller reads them: any text, JSON or not.
// Besides not crashing, a report may only ever set the recorder's failure.
#include "fuzzclient.h"
#include "zorviobscontroller.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    prepareFuzzClient("fuzz_recorderreply");
    static ZorviOBSController controller;
    controller.setZorviOBSError(ZorviOBSController::NoError);
    controller.onRecvData(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    const int code = controller.errorCode();
    if (code != ZorviOBSController::NoError && code != ZorviOBSController::RecorderFailed)
        std::abort();
    return 0;
}
