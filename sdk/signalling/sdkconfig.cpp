#include "sdkconfig.h"

namespace zorvi {

SdkConfig &sdkConfig()
{
    static SdkConfig config;
    return config;
}

} // namespace zorvi
