#include "boardcompare.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineF>
#include <QMouseEvent>
#include <QTransform>
#include <QWidget>
#include <QtTest>

namespace {

QString valueDifference(const QString &where, const QJsonValue &first, const QJsonValue &second,
                        const QStringList &ignored, double tolerance);

// The transform travels as base64 of its 72 data-stream bytes: compare its entries as numbers.
QJsonValue readable(const QString &key, const QJsonValue &value)
{
    if (key != QLatin1String("transform"))
        return value;
    const QTransform t
        = ShapeDataConverter::transformFromByteArray(QByteArray::fromBase64(value.toString().toLatin1()));
    return QJsonArray {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()};
}

QString valueDifference(const QString &where, const QJsonValue &first, const QJsonValue &second,
                        const QStringList &ignored, double tolerance)
{
    if (first.type() != second.type())
        return where + ": kinds differ";
    if (first.isDouble())
        return qAbs(first.toDouble() - second.toDouble()) <= tolerance
            ? QString()
            : QStringLiteral("%1: %2 against %3").arg(where).arg(first.toDouble()).arg(second.toDouble());
    if (first.isArray()) {
        const QJsonArray a = first.toArray();
        const QJsonArray b = second.toArray();
        if (a.size() != b.size())
            return QStringLiteral("%1: %2 entries against %3").arg(where).arg(a.size()).arg(b.size());
        for (int i = 0; i < a.size(); ++i) {
            const QString difference
                = valueDifference(QStringLiteral("%1[%2]").arg(where).arg(i), a[i], b[i], ignored, tolerance);
            if (!difference.isEmpty())
                return difference;
        }
        return QString();
    }
    if (first.isObject()) {
        QJsonObject a = first.toObject();
        QJsonObject b = second.toObject();
        for (const QString &key : ignored) {
            a.remove(key);
            b.remove(key);
        }
        if (a.keys() != b.keys())
            return QStringLiteral("%1: keys %2 against %3").arg(where, a.keys().join(','), b.keys().join(','));
        for (const QString &key : a.keys()) {
            const QString difference
                = valueDifference(where + '.' + key, readable(key, a[key]), readable(key, b[key]), ignored, tolerance);
            if (!difference.isEmpty())
                return difference;
        }
        return QString();
    }
    return first == second ? QString()
                           : where + ": " + first.toVariant().toString() + " against " + second.toVariant().toString();
}

} // namespace

QString recordDifference(const QByteArray &first, const QByteArray &second, const QStringList &ignored,
                         double tolerance)
{
    const QJsonDocument a = QJsonDocument::fromJson(first);
    const QJsonDocument b = QJsonDocument::fromJson(second);
    if (!a.isObject() || !b.isObject())
        return QStringLiteral("not a record");
    return valueDifference(QStringLiteral("record"), a.object(), b.object(), ignored, tolerance);
}

namespace {

QJsonObject parsed(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

PointData pointOf(const QJsonObject &payload)
{
    return PointData(payload.value("shapeId").toString(), payload.value("index").toInt(),
                     float(payload.value("x").toDouble()), float(payload.value("y").toDouble()),
                     float(payload.value("pressure").toDouble()));
}

} // namespace

void linkBoards(DrawPanel *from, const QString &fromUserId, DrawPanel *to)
{
    DrawableRemote *remote = to;
    QObject::connect(from, &DrawPanel::onLocalDrawingStarted, to, [=](LogicalShape *shape, PointData point) {
        const QString text = ShapeDataConverter::toDrawingStartArg(shape, point);
        LogicalShape *arrived = ShapeDataConverter::fromDrawingStartArg(text, QRectF());
        QVERIFY(arrived);
        remote->onShapeAdded(parsed(text).value("userId").toString(), arrived, false);
    });
    QObject::connect(from, &DrawPanel::onLocalDrawingMoving, to, [=](LogicalShape *shape, PointData point) {
        const QJsonObject payload = parsed(ShapeDataConverter::toDrawingMoveArg(shape, point));
        PointData arrived = pointOf(payload);
        remote->onDrawingMove(payload.value("userId").toString(), payload.value("pageId").toString(), arrived);
    });
    QObject::connect(from, &DrawPanel::onLocalDrawingEnd, to, [=](LogicalShape *shape, PointData point) {
        const QJsonObject payload = parsed(ShapeDataConverter::toDrawingEndArg(shape, point));
        PointData arrived = pointOf(payload);
        remote->onDrawingEnd(payload.value("userId").toString(), payload.value("pageId").toString(),
                             payload.value("pointCount").toInt(), arrived);
    });
    // Erasures and restorations travel as the operate-art text "user|page|id,id,...".
    const auto operate = [=](void (DrawableRemote::*apply)(QString, QString, QStringList &)) {
        return [=](QStringList &ids) {
            const QString art = ShapeDataConverter::toShapeOperateArt(fromUserId, from->currentPage()->id(), ids);
            QStringList arrived = art.section('|', 2).split(',');
            (remote->*apply)(art.section('|', 0, 0), art.section('|', 1, 1), arrived);
        };
    };
    QObject::connect(from, &DrawPanel::onLocalShapeErased, to, operate(&DrawableRemote::onShapeErased));
    QObject::connect(from, &DrawPanel::onLocalShapeReverted, to, operate(&DrawableRemote::onShapeRevert));
    QObject::connect(from, &DrawPanel::onLocalShapePropertyChanged, to,
                     [=](QString payload) { remote->onShapePropertyChanged(payload); });
    // A shape the other side lacks is fetched whole, as from the board service.
    QObject::connect(to, &DrawPanel::onLocalShapeIncomplete, from, [=](QString pageId, QString shapeId) {
        const QByteArray record = from->shapeNormalizedDataById(shapeId, pageId);
        if (!record.isEmpty())
            remote->onShapeAdded(QString(), ShapeDataConverter::fromByteArray(record, QRectF()), false);
    });
}

void press(DrawPanel *panel, QPointF p)
{
    QTest::mousePress(panel->viewport(), Qt::LeftButton, {}, p.toPoint());
}

void release(DrawPanel *panel, QPointF p)
{
    QTest::mouseRelease(panel->viewport(), Qt::LeftButton, {}, p.toPoint());
}

void move(DrawPanel *panel, QPointF p)
{
    QMouseEvent event(QEvent::MouseMove, p, panel->viewport()->mapToGlobal(p.toPoint()), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(panel->viewport(), &event);
}

void drag(DrawPanel *panel, const QList<QPointF> &points)
{
    press(panel, points.first());
    for (int i = 1; i < points.size() - 1; ++i)
        move(panel, points.at(i));
    release(panel, points.last());
}

QList<QPointF> dashFrom(QPointF from)
{
    QList<QPointF> points;
    for (int i = 0; i < 6; ++i)
        points << from + QPointF(12 * i, 5 * i);
    return points << from + QPointF(72, 30);
}

void placePicture(DrawPanel *panel, const QSize &size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    panel->setBackgroundImage(picture, 0, 0);
}

void lay(DrawPanel *panel, const QList<LogicalShape *> &shapes)
{
    DrawableRemote *remote = panel;
    for (LogicalShape *shape : shapes)
        remote->onShapeAdded(shape->userId(), shape, true);
}

namespace {

// A shape's points where the panel's viewport shows them.
QList<QPointF> shownPoints(DrawPanel *panel, const LogicalShape *shape)
{
    const QTransform toViewport = shape->sceneTransform() * panel->viewportTransform();
    QList<QPointF> points;
    for (const PointData &point : shape->pointList())
        points << toViewport.map(point.pointF());
    return points;
}

} // namespace

void StoredBoard::storeFrom(DrawPanel *panel)
{
    const auto store = [this, panel](LogicalShape *shape) {
        m_records.insert(shape->id(), panel->shapeNormalizedDataById(shape->id(), shape->pageId()));
    };
    QObject::connect(panel, &DrawPanel::onLocalDrawingEnd, panel, [=](LogicalShape *shape) { store(shape); });
    QObject::connect(panel, &DrawPanel::onLocalShapePropertyChangeEnd, panel, [=](QList<LogicalShape *> shapes) {
        for (LogicalShape *shape : shapes)
            store(shape);
    });
}

void StoredBoard::keep(const QByteArray &record)
{
    m_records.insert(QJsonDocument::fromJson(record).object().value("shapeId").toString(), record);
}

QString StoredBoard::pageOf(const QString &shapeId) const
{
    return QJsonDocument::fromJson(m_records.value(shapeId)).object().value("pageId").toString();
}

QStringList StoredBoard::idsOn(const QString &pageId) const
{
    QStringList ids;
    for (const QString &id : m_records.keys()) {
        if (pageOf(id) == pageId)
            ids << id;
    }
    return ids;
}

QList<LogicalShape *> StoredBoard::answer(DrawPanel *panel, const QString &pageId) const
{
    QList<LogicalShape *> shapes;
    for (const QString &id : idsOn(pageId))
        shapes << ShapeDataConverter::fromByteArray(m_records.value(id), panel->getNormalizeCoordinate());
    return shapes;
}

QString StoredBoard::differenceFrom(DrawPanel *panel) const
{
    for (const QString &id : m_records.keys()) {
        // A point stored without its index reads back with one.
        const QString difference
            = recordDifference(m_records.value(id), panel->shapeNormalizedDataById(id, pageOf(id)), {"index"}, 1e-4);
        if (!difference.isEmpty())
            return id + ": " + difference;
    }
    return QString();
}

QString StoredBoard::misplacedOn(DrawPanel *panel, const QSize &pictureSize) const
{
    const QString pageId = panel->currentPage()->id();
    QWidget parent;
    parent.resize(pictureSize);
    auto *opened = new DrawPanel(&parent);
    opened->setFrameShape(QFrame::NoFrame);
    parent.show();
    if (!QTest::qWaitForWindowExposed(&parent))
        return QStringLiteral("the board to compare with did not show");
    placePicture(opened, pictureSize);
    opened->setPage(pageId);
    lay(opened, answer(opened, pageId));
    for (const QString &id : idsOn(pageId)) {
        const LogicalShape *shown = panel->currentPage()->logicalShapeById(id);
        if (!shown)
            return id + " is not shown";
        const QList<QPointF> points = shownPoints(panel, shown);
        const QList<QPointF> expected = shownPoints(opened, opened->currentPage()->logicalShapeById(id));
        if (points.size() != expected.size())
            return QStringLiteral("%1 has %2 points, not %3").arg(id).arg(points.size()).arg(expected.size());
        for (int i = 0; i < points.size(); ++i) {
            if (QLineF(points[i], expected[i]).length() > 2)
                return QStringLiteral("%1, point %2 shows at (%3, %4), not at (%5, %6)")
                    .arg(id)
                    .arg(i)
                    .arg(points[i].x())
                    .arg(points[i].y())
                    .arg(expected[i].x())
                    .arg(expected[i].y());
        }
    }
    return QString();
}
