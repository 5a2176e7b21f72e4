/*
 * Joins camera providers into one list and opens an id through the first that lists it. With the
 * default order, taking the first listed camera gives the test pattern only where V4L2 lists none.
 */
#include "cameralist.h"

#include "devicechoice.h"
#include "testpatterncamera.h"
#include "v4l2camera.h"

namespace capture {

std::vector<std::shared_ptr<CameraProvider>> CameraList::defaultProviders()
{
    return {std::make_shared<V4l2CameraProvider>(), std::make_shared<TestPatternCameraProvider>()};
}

CameraList::CameraList(std::vector<std::shared_ptr<CameraProvider>> providers)
    : m_providers(std::move(providers))
{ }

std::vector<DeviceInfo> CameraList::cameras() const
{
    return listAll(m_providers, &CameraProvider::cameras);
}

std::unique_ptr<Camera> CameraList::open(const std::string &id, CaptureError &error) const
{
    return openListed(m_providers, id, &CameraProvider::cameras, &CameraProvider::open, error);
}

} // namespace capture
