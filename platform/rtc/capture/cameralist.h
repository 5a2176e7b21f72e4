#pragma once

#include "camera.h"

#include <memory>
#include <vector>

namespace capture {

// The cameras of this machine, from several providers in order.
class CameraList
{
public:
    // The machine's cameras first, then the test pattern.
    static std::vector<std::shared_ptr<CameraProvider>> defaultProviders();

    explicit CameraList(std::vector<std::shared_ptr<CameraProvider>> providers = defaultProviders());

    // Asks every provider again.
    std::vector<DeviceInfo> cameras() const;
    std::unique_ptr<Camera> open(const std::string &id, CaptureError &error) const;

private:
    std::vector<std::shared_ptr<CameraProvider>> m_providers;
};

} // namespace capture
