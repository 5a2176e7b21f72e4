#pragma once

#include <nyDraw/nydraw_export.h>

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QVariant>

class LogicalShape;
class PointData;

// The texts in which shapes, strokes and property changes travel between peers
// and to the board service, and back. Stateless and reentrant. Every reader
// treats its text as untrusted: a bad text gives null or false, never a
// half-built shape.
class NYDRAW_EXPORT ShapeDataConverter
{
public:
    // One whole shape as a JSON record.
    static QByteArray toByteArray(LogicalShape *shape);
    static QString toJson(LogicalShape *shape);
    // A new shape owned by the caller, its points mapped into rect when rect
    // has a width; null for a record that is not a readable shape.
    static LogicalShape *fromByteArray(const QByteArray &record, QRectF rect);
    static LogicalShape *fromJson(const QString &record, QRectF rect);

    // Payloads of a stroke that starts, moves and ends; the point is normalised.
    static QString toDrawingStartArg(LogicalShape *shape, const PointData &point);
    static QString toDrawingMoveArg(LogicalShape *shape, const PointData &point);
    static QString toDrawingEndArg(LogicalShape *shape, const PointData &point);
    // A new shape started at the payload's point, or null.
    static LogicalShape *fromDrawingStartArg(const QString &payload, QRectF rect);

    // A changed property of one shape, or of several.
    static QString toShapeProperty(const QString &userId, const QString &pageId, const QString &shapeId,
                                   const int &propertyId, const QVariant &value);
    static QString toShapeProperty(const QString &userId, const QString &pageId, const QStringList &shapeIds,
                                   const int &propertyId, const QVariant &value);
    // False, with the out-arguments untouched, unless the payload is complete
    // and its value is of the kind the property takes.
    static bool fromShapeProperty(const QString &payload, QString &userId, QString &pageId, QString &shapeId,
                                  int &propertyId, QVariant &value);
    static bool fromShapeProperty(const QString &payload, QString &userId, QString &pageId, QStringList &shapeIds,
                                  int &propertyId, QVariant &value);

    // "first|second|id1,id2,...", naming shapes that were erased or brought back.
    static QString toShapeOperateArt(const QString &first, const QString &second, const QStringList &ids);

    static QString variantToBase64(const QVariant &value);
    // Only the value kinds the payloads carry (numbers, texts, colours,
    // transforms) are read; anything else gives an invalid value.
    static QVariant base64ToVariant(const QString &text);
    // The 72 bytes of a transform in data-stream form.
    static QByteArray transformToByteArray(const QTransform &transform);
    static QTransform transformFromByteArray(const QByteArray &bytes);

    // Fractions of rect, and back; a rect of (near) zero width or height leaves the point.
    static void normalizeMapTo(QPointF &point, QRectF rect);
    static void normalizedToRender(QPointF &point, QRectF rect);

private:
    friend class TestShapeDataConverter;

    static QString toPublicString(int propertyId, const QVariant &value);
    static QVariant fromPublicString(int propertyId, const QString &text);
};
