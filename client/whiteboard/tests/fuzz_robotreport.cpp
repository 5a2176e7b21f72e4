// The tablet driver's report decoder over any tablet size, mapping area and
// run of reports of any length. Besides not crashing or reading past a
// report, no point it hands on may be anything but finite.
//
// Input: the tablet's width and height and the area's left, top, width and
// height as signed 16-bit values, a byte for the orientation, then reports,
// each a length byte (0 to 15) followed by that many bytes.
#include "fakerobotpenlibrary.h"
#include "fuzzclient.h"
#include "robotdrivewin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

FakeRobotPenLibrary &prepareOnce()
{
    prepareFuzzClient("fuzz_robotreport");
    static FakeRobotPenLibrary library;
    library.setRecording(false);
    return library;
}

int signed16(const uint8_t *bytes)
{
    return int16_t(uint16_t(bytes[0] | bytes[1] << 8));
}

void requireFinite(double value)
{
    if (!std::isfinite(value))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr size_t header = 13;
    if (size < header || size > 1 << 16)
        return 0;
    FakeRobotPenLibrary &library = prepareOnce();
    FakeRobotPenLibrary::Script script;
    script.width = signed16(data);
    script.height = signed16(data + 2);
    library.setScript(script);

    RobotDriveWin driver(&library);
    driver.setMappingArea(QRect(signed16(data + 4), signed16(data + 6), signed16(data + 8), signed16(data + 10)));
    driver.setVertical(data[12] & 1);
    const auto checkPoint = [](QString, QString, float x, float y, float pressure) {
        requireFinite(x);
        requireFinite(y);
        requireFinite(pressure);
    };
    QObject::connect(&driver, &ExtensiableDrawing::sigHandleDown, checkPoint);
    QObject::connect(&driver, &ExtensiableDrawing::sigHandleMove, checkPoint);
    QObject::connect(&driver, &ExtensiableDrawing::sigHandleUp, checkPoint);
    QObject::connect(&driver, &ExtensiableDrawing::sigLaserMove, [](double x, double y, int) {
        requireFinite(x);
        requireFinite(y);
    });

    // Each report in a buffer of its own exact size, so a read past it is caught.
    std::vector<unsigned char> packet;
    for (size_t at = header; at < size;) {
        const size_t length = std::min<size_t>(data[at] % 16, size - at - 1);
        packet.assign(data + at + 1, data + at + 1 + length);
        driver.onOriginalPacket(packet.empty() ? nullptr : packet.data(), int(length));
        at += 1 + length;
    }
    return 0;
}
