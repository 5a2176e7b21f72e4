#include "sdkconfig.h"

namespace zorvi {

SdkConfig &sdkConfig()
{
    // Never destroyed: the SDK's workers read it until the process is gone.
    static SdkConfig *const config = new SdkConfig;
    return *config;
}

} // namespace zorvi
