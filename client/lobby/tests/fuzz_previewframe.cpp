// Feeds frames of any size and any length to the preview converter: the
// first four bytes are the width and height (signed 16-bit each), the rest
// the frame. A frame is shown exactly when it holds the bytes its size
// needs; a refused one leaves the last picture as it was.
#include "fuzzclient.h"
#include "previewframeconverter.h"

#include <QByteArray>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    prepareFuzzClient("fuzz_previewframe"); // a refused size is logged
    if (size < 4)
        return 0;
    static PreviewFrameConverter converter;
    const int width = int16_t(data[0] | (data[1] << 8));
    const int height = int16_t(data[2] | (data[3] << 8));
    const QByteArray frame(reinterpret_cast<const char *>(data + 4), int(size - 4));
    const QSize before = converter.picture().size();
    const qint64 needed = PreviewFrameConverter::requiredBytes(width, height);
    const bool shown = converter.convert(frame, width, height);
    if (shown != (needed >= 0 && frame.size() >= needed))
        std::abort();
    if (needed >= 0 && needed < qint64(width) * height)
        std::abort();
    if (converter.picture().size() != (shown ? QSize(width, height) : before))
        std::abort();
    return 0;
}
