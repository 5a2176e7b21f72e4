// Feeds arbitrary bytes to every reader of the shape texts: records, stroke
// payloads, property payloads and the Base64 value forms. Whatever a peer or
// the board service sends, a reader gives a shape, a value or a refusal, and
// never crashes or leaks a half-built shape.
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace {

void check(LogicalShape *shape)
{
    std::unique_ptr<LogicalShape> owned(shape);
    if (owned)
        ShapeDataConverter::toByteArray(owned.get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QString text = QString::fromUtf8(bytes);

    check(ShapeDataConverter::fromByteArray(bytes, QRectF()));
    check(ShapeDataConverter::fromByteArray(bytes, QRectF(0, 0, 1280, 720)));
    check(ShapeDataConverter::fromJson(text, QRectF(10, 10, 0, 300)));
    check(ShapeDataConverter::fromDrawingStartArg(text, QRectF(0, 0, 800, 600)));

    QString userId, pageId, shapeId;
    QStringList shapeIds;
    int propertyId = 0;
    QVariant value;
    ShapeDataConverter::fromShapeProperty(text, userId, pageId, shapeId, propertyId, value);
    ShapeDataConverter::fromShapeProperty(text, userId, pageId, shapeIds, propertyId, value);
    ShapeDataConverter::base64ToVariant(text);
    ShapeDataConverter::transformFromByteArray(bytes);
    return 0;
}
