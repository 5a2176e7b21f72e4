// A fetch reply body of the board service, read by the board's reader and by
// the api's Qt path it replaced: both must give the same outcome and the same
// records, in the same order. Each record is then read into a shape and
// dropped, as the parse job does without handing anything on. Besides not
// crashing, nothing may leak.
//
// Input: the answer's data; it is read as the whole body too.
#include "fetchreadings.h"

#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void compareReadings(const QByteArray &body)
{
    const FetchReading ours = readWithBoardHistory(body);
    if (!(ours == readWithQt(body)))
        std::abort();
    for (const QString &record : ours.records) {
        const std::unique_ptr<LogicalShape> shape(ShapeDataConverter::fromJson(record, QRectF(0, 0, 1280, 720)));
        if (!shape)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    compareReadings(QByteArrayLiteral(R"({"code":100,"data":)") + input + '}');
    compareReadings(input);
    return 0;
}
