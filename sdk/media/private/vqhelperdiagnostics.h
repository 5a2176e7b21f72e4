#pragma once

#include "log/mediadiagnostics.h"

namespace zorvi {

class VqMediaHelper;

// What the SDK log's diagnostics report reads of the media engine, from the
// helper that owns it.
class VqHelperDiagnostics : public MediaDiagnostics
{
public:
    explicit VqHelperDiagnostics(VqMediaHelper &helper)
        : m_helper(helper)
    { }

    bool isInitFinished() override;
    std::string engineVersion() override;
    std::string sdkVersion() override;
    std::vector<MediaDevice> micList() override;
    std::vector<MediaDevice> soundList() override;
    std::vector<MediaDevice> cameraList() override;

private:
    VqMediaHelper &m_helper;
};

} // namespace zorvi
