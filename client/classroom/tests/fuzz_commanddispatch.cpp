// Offers arbitrary (module, action, payload) commands to a subject holding all
// nine handlers over recording targets. Besides not crashing, no call may
// reach a target with a number that is not finite.
//
// Input: one byte picks the module (and the own role), one the action, the
// rest is the payload as UTF-8.
#include "fuzzclient.h"
#include "recordingtargets.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 1 << 16)
        return 0;
    // The handlers log what they reject.
    prepareFuzzClient("fuzz_commanddispatch");
    static const quint32 modules[] = {16, 17, 32, 48, 64, 65, 80, 96, 0, 99};
    const quint32 module = modules[(data[0] >> 1) % 10];
    const int role = (data[0] & 1) ? SessionData::TeacherRole : SessionData::StudentRole;
    // High action bytes stand for the mini board's view actions.
    const quint32 action = data[1] >= 250 ? 256 + (data[1] - 250) % 4 : data[1];
    const QString payload = QString::fromUtf8(reinterpret_cast<const char *>(data + 2), int(size - 2));

    AllHandlers handlers(role);
    handlers.subject.dispatch(module, action, payload);
    for (const QString &call : handlers.targets.calls) {
        if (call.contains(QLatin1String("NONFINITE")))
            std::abort();
    }
    return 0;
}
