// The walk over a fetch answer of the board service, each record read into a
// shape and dropped, as the parse job does without handing anything on.
// Besides not crashing, nothing may leak.
//
// Input: the answer's JSON text.
#include "boardwritinglist.h"

#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>

#include <QByteArray>
#include <QJsonDocument>

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument answer
        = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    BoardWritingList::forEachRecord(answer, [](const QString &record) {
        const std::unique_ptr<LogicalShape> shape(ShapeDataConverter::fromJson(record, QRectF(0, 0, 1280, 720)));
        return shape != nullptr;
    });
    return 0;
}
