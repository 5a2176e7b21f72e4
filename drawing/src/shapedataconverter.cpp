#include <nyDraw/shapedataconverter.h>

#include "numberlimits.h"
#include "shapefactory.h"
#include "shapesnapshot.h"
#include "shapetext.h"
#include "startedshape.h"

#include <nyDraw/logicalshape.h>
#include <nyDraw/shapepropertyid.h>
#include <nyDraw/shapetype.h>

#include <QColor>
#include <QDataStream>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <optional>

namespace {

// Peers read and write the Qt 5.9 stream format; say so rather than inherit
// whatever the running Qt's default is.
const QDataStream::Version streamVersion = QDataStream::Qt_5_9;
const int transformBytes = 72;

std::optional<QJsonObject> parseObject(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool hasAll(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    return std::all_of(keys.begin(), keys.end(), [&object](const char *key) { return object.contains(key); });
}

QString colourText(const QColor &colour)
{
    return colour.name(QColor::HexArgb);
}

QString toText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// Base64 as peers write it; anything else is refused rather than guessed at.
std::optional<QByteArray> decodeBase64(const QString &text)
{
    const QByteArray::FromBase64Result result
        = QByteArray::fromBase64Encoding(text.toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return result.decoded;
}

QByteArray encodeBase64(const QString &text)
{
    return text.toUtf8().toBase64();
}

void mapInto(PointData &point, const QRectF &rect)
{
    if (rect.width() > 0)
        point.normalizedToRender(rect);
}

// A point as the shape will hold it, mapped into rect; nothing when it lies
// out of range, as stored or as mapped.
std::optional<PointData> readPoint(const QJsonObject &object, const char *indexKey, const QString &shapeId,
                                   int absentIndex, double absentPressure, const QRectF &rect)
{
    const double x = object.value("x").toDouble();
    const double y = object.value("y").toDouble();
    const double pressure = object.value("pressure").toDouble(absentPressure);
    if (!NumberLimits::isCoordinate(x) || !NumberLimits::isCoordinate(y) || !NumberLimits::isPressure(pressure))
        return std::nullopt;
    PointData point(shapeId, object.value(indexKey).toInt(absentIndex), float(x), float(y), float(pressure));
    mapInto(point, rect);
    if (!NumberLimits::isPoint(point))
        return std::nullopt;
    return point;
}

// What a record and a started payload both say about the shape.
void writeShapeHeader(QJsonObject &object, const ShapeSnapshot &shape)
{
    object.insert("userId", shape.userId);
    object.insert("pageId", shape.pageId);
    object.insert("shapeType", shape.shapeType);
    object.insert("shapeId", shape.id);
    object.insert("penWidth", double(shape.penWidth));
    object.insert("penColor", colourText(shape.penColor));
}

void writeTextAttributes(QJsonObject &object, const ShapeSnapshot &shape)
{
    object.insert("textColor", colourText(shape.textColor));
    object.insert("fontPixelRatio", shape.fontPixelRatio);
}

// The payload of every stroke point is written straight into its text, the
// same text QJsonDocument writes for it (keys sorted, four-space indents),
// rather than built as an object first: a stroke sends one per point. Ids
// that would need escaping take the object's way.
bool isPlainJsonText(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u >= 0x7f || u == '"' || u == '\\')
            return false;
    }
    return true;
}

// Writes a number as Qt's writer does, without its locale machinery: a whole
// number as an integer, any other as the shortest text that reads back as the
// same number, written out from 1e-4 on and in exponent form below. False for
// numbers whose text Qt chooses by rules of its own (beyond 2^53, not finite).
bool appendJsonNumber(QString &out, double value)
{
    constexpr double kWholeDoubles = 9007199254740992.0; // 2^53
    if (!(std::fabs(value) < kWholeDoubles))
        return false;
    char digits[32];
    std::to_chars_result written;
    if (std::floor(value) == value)
        written = std::to_chars(digits, digits + sizeof digits, qint64(value));
    else
        written = std::to_chars(digits, digits + sizeof digits, value,
                                std::fabs(value) < 1e-4 ? std::chars_format::scientific : std::chars_format::fixed);
    if (written.ec != std::errc())
        return false;
    out += QLatin1String(digits, int(written.ptr - digits));
    return true;
}

std::optional<QString> plainPointPayload(LogicalShape *shape, const PointData &point, const int *pointCount)
{
    const QString userId = shape->userId();
    const QString pageId = shape->pageId();
    const QString shapeId = point.shapeId();
    if (!isPlainJsonText(userId) || !isPlainJsonText(pageId) || !isPlainJsonText(shapeId))
        return std::nullopt;
    // Appended piece by piece into one reserved text: no temporaries.
    QString text;
    text.reserve(200 + userId.size() + pageId.size() + shapeId.size());
    const auto key = [&text](QLatin1String name) {
        text += QLatin1String(",\n    \"");
        text += name;
        text += QLatin1String("\": ");
    };
    const auto string = [&text](const QString &value) {
        text += QLatin1Char('"');
        text += value;
        text += QLatin1Char('"');
    };
    text += QLatin1String("{\n    \"index\": ");
    text += QString::number(point.index());
    key(QLatin1String("pageId"));
    string(pageId);
    if (pointCount) {
        key(QLatin1String("pointCount"));
        text += QString::number(*pointCount);
    }
    key(QLatin1String("pressure"));
    if (!appendJsonNumber(text, double(point.pressure())))
        return std::nullopt;
    key(QLatin1String("shapeId"));
    string(shapeId);
    key(QLatin1String("userId"));
    string(userId);
    key(QLatin1String("x"));
    if (!appendJsonNumber(text, double(point.x())))
        return std::nullopt;
    key(QLatin1String("y"));
    if (!appendJsonNumber(text, double(point.y())))
        return std::nullopt;
    text += QLatin1String("\n}\n");
    return text;
}

QJsonObject pointPayload(LogicalShape *shape, const PointData &point)
{
    QJsonObject object;
    object.insert("userId", shape->userId());
    object.insert("pageId", shape->pageId());
    object.insert("shapeId", point.shapeId());
    object.insert("index", point.index());
    object.insert("x", double(point.x()));
    object.insert("y", double(point.y()));
    object.insert("pressure", double(point.pressure()));
    return object;
}

// What a record and a started payload both say about the shape: its type and
// ids, its pen, its stacking and, for text, its colour and size ratio.
struct ShapeHeader
{
    int type = 0;
    QString userId;
    QString shapeId;
    QString pageId;
    double penWidth = 0;
    QString penColor;
    std::optional<double> zValue;
    QString textColor;
    double fontPixelRatio = 0;
};

// Null when a key is missing or a number is out of range.
std::optional<ShapeHeader> readShapeHeader(const QJsonObject &object)
{
    if (!hasAll(object, {"userId", "pageId", "shapeType", "shapeId", "penWidth", "penColor"}))
        return std::nullopt;
    ShapeHeader header;
    header.type = object.value("shapeType").toInt();
    header.penWidth = object.value("penWidth").toDouble();
    const QJsonValue z = object.value("zValue");
    if (!ShapeFactory::isShapeType(header.type) || !NumberLimits::isPenWidth(header.penWidth)
        || (!z.isUndefined() && !NumberLimits::isZValue(z.toDouble())))
        return std::nullopt;
    header.userId = object.value("userId").toString();
    header.shapeId = object.value("shapeId").toString();
    header.pageId = object.value("pageId").toString();
    header.penColor = object.value("penColor").toString();
    if (!z.isUndefined())
        header.zValue = z.toDouble();
    if (header.type != ShapeTypeText)
        return header;
    header.fontPixelRatio = object.value("fontPixelRatio").toDouble();
    if (!hasAll(object, {"textColor", "fontPixelRatio"}) || !NumberLimits::isFontPixelRatio(header.fontPixelRatio))
        return std::nullopt;
    header.textColor = object.value("textColor").toString();
    return header;
}

// Built only once everything the shape is built of has been checked: a fetch
// builds its shapes off the GUI thread, which must not delete an item (its
// destructor touches a table all items share).
std::unique_ptr<LogicalShape> buildShape(const ShapeHeader &header)
{
    std::unique_ptr<LogicalShape> shape(
        ShapeFactory::getInstance().newShape(header.userId, header.shapeId, DrawingPenStatus(header.type)));
    shape->setPageId(header.pageId);
    shape->setPenWidth(float(header.penWidth));
    shape->setPenColor(QColor(header.penColor));
    if (header.zValue)
        shape->setZValue(*header.zValue);
    if (header.type == ShapeTypeText) {
        shape->setTextColor(QColor(header.textColor));
        shape->setFontPixelRatio(header.fontPixelRatio);
    }
    return shape;
}

bool isNumberType(int type)
{
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The kinds of value a payload may carry; reading any other type from peer
// bytes could instantiate whatever type the bytes name.
bool isPayloadType(int type)
{
    return isNumberType(type) || type == QMetaType::QString || type == QMetaType::QColor
        || type == QMetaType::QTransform;
}

// A colour is read from its bytes before a QColor is built of them: QColor
// takes its form (RGB, HSV, ...) from a byte as it comes, and a form outside
// its enumeration or a hue beyond a circle is undefined wherever the colour
// is copied or converted.
bool isStreamedColourInRange(QDataStream &stream)
{
    qint8 isNull = 0;
    qint8 spec = 0;
    quint16 alpha = 0;
    quint16 firstComponent = 0;
    stream >> isNull >> spec >> alpha >> firstComponent;
    return stream.status() == QDataStream::Ok && NumberLimits::isColour(spec, firstComponent);
}

bool isKindOf(int propertyId, const QVariant &value)
{
    switch (propertyId) {
    case PropertyPenWidth:
        return isNumberType(value.userType());
    case PropertyPenColor:
    case PropertyTextColor:
        return value.userType() == QMetaType::QColor;
    case PropertyTransform:
        return value.userType() == QMetaType::QTransform;
    case PropertyText:
        return value.userType() == QMetaType::QString;
    default:
        return false;
    }
}

QString propertyPayload(const QString &userId, const QString &pageId, const char *idsKey, const QString &ids,
                        int propertyId, const QVariant &value, const QString &publicString)
{
    QJsonObject object;
    object.insert("userId", userId);
    object.insert("pageId", pageId);
    object.insert(idsKey, ids);
    object.insert("propertyId", propertyId);
    object.insert("value", ShapeDataConverter::variantToBase64(value));
    object.insert("publicString", publicString);
    return toText(object);
}

struct PropertyPayload
{
    QString userId;
    QString pageId;
    int propertyId = 0;
    QVariant value;
};

std::optional<PropertyPayload> readPropertyPayload(const QString &payload, const char *idsKey, QJsonObject &object)
{
    const auto parsed = parseObject(payload.toUtf8());
    if (!parsed || !hasAll(*parsed, {"userId", "pageId", "propertyId", "value", idsKey}))
        return std::nullopt;
    object = *parsed;
    PropertyPayload result;
    result.userId = object.value("userId").toString();
    result.pageId = object.value("pageId").toString();
    result.propertyId = object.value("propertyId").toInt();
    result.value = ShapeDataConverter::base64ToVariant(object.value("value").toString());
    if (!isKindOf(result.propertyId, result.value) || !NumberLimits::isPropertyValue(result.propertyId, result.value))
        return std::nullopt;
    return result;
}

} // namespace

ShapeSnapshot ShapeSnapshot::of(LogicalShape *shape)
{
    return ShapeSnapshot {
        shape->userId(),         shape->pageId(),    shape->id(),          shape->shapeType(), shape->recordPenWidth(),
        shape->penColor(),       shape->transform(), int(shape->status()), shape->zValue(),    shape->textColor(),
        shape->fontPixelRatio(), shape->text(),      shape->pointList()};
}

QByteArray ShapeSnapshot::toRecord() const
{
    QJsonObject object;
    writeShapeHeader(object, *this);
    object.insert("transform", QString::fromLatin1(ShapeDataConverter::transformToByteArray(transform).toBase64()));
    object.insert("status", status);
    object.insert("dx", transform.m31());
    object.insert("dy", transform.m32());
    object.insert("zValue", zValue);
    if (shapeType == ShapeTypeText) {
        writeTextAttributes(object, *this);
        object.insert("text", QString::fromLatin1(encodeBase64(text)));
    }
    QJsonArray pointArray;
    for (const PointData &p : points) {
        QJsonObject point;
        if (p.index() != PointData::noIndex())
            point.insert("index", p.index());
        point.insert("x", double(p.x()));
        point.insert("y", double(p.y()));
        point.insert("pressure", double(std::min(p.pressure(), 1.0f)));
        pointArray.append(point);
    }
    object.insert("points", pointArray);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QByteArray ShapeDataConverter::toByteArray(LogicalShape *shape)
{
    return ShapeSnapshot::of(shape).toRecord();
}

QString ShapeDataConverter::toJson(LogicalShape *shape)
{
    return QString::fromUtf8(toByteArray(shape));
}

LogicalShape *ShapeDataConverter::fromByteArray(const QByteArray &record, QRectF rect)
{
    const auto parsed = parseObject(record);
    if (!parsed)
        return nullptr;
    const QJsonObject &object = *parsed;
    if (!hasAll(object, {"transform", "status"}))
        return nullptr;

    const auto transformData = decodeBase64(object.value("transform").toString());
    if (!transformData || transformData->size() != transformBytes)
        return nullptr;
    QTransform transform = transformFromByteArray(*transformData);
    // In range as stored, and again as mapped into the page.
    if (!NumberLimits::isTransform(transform))
        return nullptr;
    if (rect.width() > 0) {
        PointData translation(float(transform.m31()), float(transform.m32()));
        translation.normalizedToRender(rect);
        transform.setMatrix(transform.m11(), transform.m12(), transform.m13(), transform.m21(), transform.m22(),
                            transform.m23(), translation.x(), translation.y(), transform.m33());
    }
    if (!NumberLimits::isTransform(transform))
        return nullptr;

    const std::optional<ShapeHeader> header = readShapeHeader(object);
    if (!header)
        return nullptr;

    // Every point is checked before the shape takes any.
    const QJsonArray stored = object.value("points").toArray();
    QList<PointData> points;
    for (int i = 0; i < stored.size(); ++i) {
        const bool last = i > 0 && i == stored.size() - 1;
        const auto point = readPoint(stored.at(i).toObject(), "index", header->shapeId, last ? PointData::noIndex() : 0,
                                     last ? 1.0 : 0.0, rect);
        if (!point)
            return nullptr;
        points.append(*point);
    }
    const bool isText = header->type == ShapeTypeText;
    std::optional<QByteArray> text;
    if (isText && !points.isEmpty()
        && !(object.contains("text") && (text = decodeBase64(object.value("text").toString()))))
        return nullptr;

    std::unique_ptr<LogicalShape> shape = buildShape(*header);
    shape->setTransform(transform);
    shape->setStatus(VisualShape::ShapeStatus(object.value("status").toInt()));
    if (rect.width() > 0)
        shape->noteBuiltIn(rect);
    if (points.isEmpty())
        return shape.release();

    // Replayed through the drawing calls, so every shape rebuilds its own geometry.
    shape->drawingStart(points.first());
    for (int i = 1; i < points.size() - 1; ++i)
        shape->appendPoint(points.at(i));
    if (points.size() > 1)
        shape->drawingEnd(points.last());

    if (isText) {
        shape->setText(QString::fromUtf8(*text));
        // Only a shape mapped into a page knows its text's size; the page
        // fits any other when it takes the shape.
        if (rect.width() > 0) {
            shape->setTextSize(NumberLimits::textPixelSize(rect.width(), shape->fontPixelRatio()));
            fitTextBox(shape.get());
        }
    }
    shape->setIsChanged(false);
    return shape.release();
}

LogicalShape *ShapeDataConverter::fromJson(const QString &record, QRectF rect)
{
    return fromByteArray(record.toUtf8(), rect);
}

QString ShapeDataConverter::toDrawingStartArg(LogicalShape *shape, const PointData &point)
{
    const ShapeSnapshot snapshot = ShapeSnapshot::of(shape);
    QJsonObject object;
    writeShapeHeader(object, snapshot);
    object.insert("pointIndex", point.index());
    object.insert("x", double(point.x()));
    object.insert("y", double(point.y()));
    object.insert("pressure", double(point.pressure()));
    object.insert("zValue", shape->zValue());
    if (shape->shapeType() == ShapeTypeText)
        writeTextAttributes(object, snapshot);
    return toText(object);
}

QString ShapeDataConverter::toDrawingMoveArg(LogicalShape *shape, const PointData &point)
{
    if (std::optional<QString> text = plainPointPayload(shape, point, nullptr))
        return *text;
    return toText(pointPayload(shape, point));
}

QString ShapeDataConverter::toDrawingEndArg(LogicalShape *shape, const PointData &point)
{
    const int pointCount = shape->pointCount();
    if (std::optional<QString> text = plainPointPayload(shape, point, &pointCount))
        return *text;
    QJsonObject object = pointPayload(shape, point);
    object.insert("pointCount", shape->pointCount());
    return toText(object);
}

LogicalShape *ShapeDataConverter::fromDrawingStartArg(const QString &payload, QRectF rect)
{
    const auto parsed = parseObject(payload.toUtf8());
    if (!parsed)
        return nullptr;
    const std::optional<ShapeHeader> header = readShapeHeader(*parsed);
    if (!header)
        return nullptr;
    auto point = readPoint(*parsed, "pointIndex", header->shapeId, 0, 0.0, rect);
    if (!point)
        return nullptr;
    std::unique_ptr<LogicalShape> shape = buildShape(*header);
    shape->drawingStart(*point);
    if (!(rect.width() > 0))
        StartedShape::mark(shape.get());
    return shape.release();
}

QString ShapeDataConverter::toShapeProperty(const QString &userId, const QString &pageId, const QString &shapeId,
                                            const int &propertyId, const QVariant &value)
{
    return propertyPayload(userId, pageId, "shapeId", shapeId, propertyId, value, toPublicString(propertyId, value));
}

QString ShapeDataConverter::toShapeProperty(const QString &userId, const QString &pageId, const QStringList &shapeIds,
                                            const int &propertyId, const QVariant &value)
{
    return propertyPayload(userId, pageId, "shapeIds", shapeIds.join(','), propertyId, value,
                           toPublicString(propertyId, value));
}

bool ShapeDataConverter::fromShapeProperty(const QString &payload, QString &userId, QString &pageId, QString &shapeId,
                                           int &propertyId, QVariant &value)
{
    QJsonObject object;
    const auto read = readPropertyPayload(payload, "shapeId", object);
    if (!read)
        return false;
    userId = read->userId;
    pageId = read->pageId;
    shapeId = object.value("shapeId").toString();
    propertyId = read->propertyId;
    value = read->value;
    return true;
}

bool ShapeDataConverter::fromShapeProperty(const QString &payload, QString &userId, QString &pageId,
                                           QStringList &shapeIds, int &propertyId, QVariant &value)
{
    QJsonObject object;
    const auto read = readPropertyPayload(payload, "shapeIds", object);
    if (!read)
        return false;
    userId = read->userId;
    pageId = read->pageId;
    shapeIds = object.value("shapeIds").toString().split(',');
    propertyId = read->propertyId;
    value = read->value;
    return true;
}

QString ShapeDataConverter::toShapeOperateArt(const QString &first, const QString &second, const QStringList &ids)
{
    return first + '|' + second + '|' + ids.join(',');
}

QString ShapeDataConverter::toPublicString(int propertyId, const QVariant &value)
{
    if (propertyId == PropertyTransform && value.canConvert<QTransform>()) {
        const QTransform t = value.value<QTransform>();
        QStringList entries;
        for (qreal entry : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()})
            entries << QString::number(entry, 'g', 6);
        return QString::fromLatin1(encodeBase64(entries.join(',')));
    }
    if (propertyId == PropertyText && value.canConvert<QString>())
        return QString::fromLatin1(encodeBase64(value.toString()));
    return QString();
}

QVariant ShapeDataConverter::fromPublicString(int propertyId, const QString &text)
{
    if (text.isEmpty())
        return QVariant();
    const auto bytes = decodeBase64(text);
    if (!bytes)
        return QVariant();
    if (propertyId == PropertyText)
        return QString::fromUtf8(*bytes);
    if (propertyId != PropertyTransform)
        return QVariant();
    const QStringList parts = QString::fromUtf8(*bytes).split(',');
    if (parts.size() != 9)
        return QVariant();
    qreal m[9];
    for (int i = 0; i < 9; ++i)
        m[i] = parts.at(i).toDouble();
    return transformToByteArray(QTransform(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]));
}

QString ShapeDataConverter::variantToBase64(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    stream << value;
    return QString::fromLatin1(bytes.toBase64());
}

QVariant ShapeDataConverter::base64ToVariant(const QString &text)
{
    const auto bytes = decodeBase64(text);
    if (!bytes)
        return QVariant();
    QDataStream stream(*bytes);
    stream.setVersion(streamVersion);
    // A value starts with its type id: check it before anything is built.
    quint32 type = 0;
    stream >> type;
    if (stream.status() != QDataStream::Ok || !isPayloadType(int(type)))
        return QVariant();
    if (type == QMetaType::QColor && !isStreamedColourInRange(stream))
        return QVariant();
    stream.device()->seek(0);
    QVariant value;
    stream >> value;
    if (stream.status() != QDataStream::Ok || !stream.atEnd())
        return QVariant();
    return value;
}

QByteArray ShapeDataConverter::transformToByteArray(const QTransform &transform)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    stream << transform;
    return bytes;
}

QTransform ShapeDataConverter::transformFromByteArray(const QByteArray &bytes)
{
    QTransform transform;
    QDataStream stream(bytes);
    stream.setVersion(streamVersion);
    stream >> transform;
    return transform;
}

void ShapeDataConverter::normalizeMapTo(QPointF &point, QRectF rect)
{
    if (std::abs(rect.width()) <= 1e-12 || std::abs(rect.height()) <= 1e-12)
        return;
    point.setX((point.x() - rect.left()) / rect.width());
    point.setY((point.y() - rect.top()) / rect.height());
}

void ShapeDataConverter::normalizedToRender(QPointF &point, QRectF rect)
{
    if (std::abs(rect.width()) <= 1e-12 || std::abs(rect.height()) <= 1e-12)
        return;
    point.setX(rect.left() + rect.width() * point.x());
    point.setY(rect.top() + rect.height() * point.y());
}
