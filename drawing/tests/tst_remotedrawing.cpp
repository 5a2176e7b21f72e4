#include "panelhost.h"
#include "scenerecorder.h"
#include "shapefactory.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>
#include <nyDraw/shapepropertyid.h>
#include <nyDraw/shapetype.h>

#include <QGraphicsEllipseItem>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString page1 = QStringLiteral("p1");

LogicalShape *held(DrawPanel *panel, const QString &id, const QString &pageId = page1)
{
    const LogicalPage *page = static_cast<DrawScene *>(panel->scene())->pageById(pageId);
    return page ? page->logicalShapeById(id) : nullptr;
}

// A text box of the peer's on the page, in panel coordinates.
LogicalShape *textBox(const QString &id)
{
    LogicalShape *shape = ShapeFactory::getInstance().newShape("u1", id, DrawingPenStatus(ShapeTypeText));
    shape->setPageId(page1);
    PointData from(id, 0, 100, 100, 1);
    PointData to(id, 1, 300, 160, 1);
    shape->drawingStart(from);
    shape->drawingEnd(to);
    return shape;
}

QList<QGraphicsEllipseItem *> markers(DrawPanel *panel)
{
    QList<QGraphicsEllipseItem *> found;
    for (QGraphicsItem *item : panel->scene()->items()) {
        if (auto *marker = dynamic_cast<QGraphicsEllipseItem *>(item))
            found.append(marker);
    }
    return found;
}

QString shapeState(const LogicalShape *shape)
{
    return QStringLiteral("width %1 colour %2 move %3,%4 text '%5' text colour %6")
        .arg(double(shape->penWidth()))
        .arg(shape->penColor().name())
        .arg(shape->transform().dx())
        .arg(shape->transform().dy())
        .arg(shape->text(), shape->textColor().name());
}

} // namespace

class TestRemoteDrawing : public QObject
{
    Q_OBJECT
private slots:
    void peerPointsMapIntoThePanel();
    void peerPointsMapIntoTheirPage();
    void peerPointsOutOfRangeIgnored_data();
    void peerPointsOutOfRangeIgnored();
    void missingShapeAsksForIt();
    void strokeEndSavesItsOwnPage();
    void erasedAndRestoredByThePeer();
    void shapesAddedByThePeer_data();
    void shapesAddedByThePeer();
    void shapeAddedOnAPageNotYetKnown();
    void replacedOnlyWhenHeld();
    void propertiesFromThePeer_data();
    void propertiesFromThePeer();
    void transformStepsCombine();
    void transformStepsStayInRange();
    void propertyPayloadReachesEveryListedShape();
    void markersFollowTheirKeys();
    void markerWithoutARectangleStaysUnmapped();
    void penDevices_data();
    void penDevices();
    void penDeviceUndoesTheViewScale();
    void penDeviceFollowsTheViewTransform_data();
    void penDeviceFollowsTheViewTransform();
};

void TestRemoteDrawing::peerPointsMapIntoThePanel()
{
    PanelHost host;
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 1280, 720));
    host.panel->setPage(page1);
    DrawableRemote *remote = host.panel;
    remote->onShapeAdded("t", makeStroke("s1", page1, {{0.25, 0.25}}), false);

    PointData moved("s1", 1, 0.5f, 0.25f, 1);
    remote->onDrawingMove("t", page1, moved);
    QCOMPARE(moved.pointF(), QPointF(640, 180));
    PointData last("s1", 2, 0.75f, 0.5f, 1);
    remote->onDrawingEnd("t", page1, 3, last);
    QCOMPARE(last.pointF(), QPointF(960, 360));

    const LogicalShape *shape = held(host.panel, "s1");
    QVERIFY(shape);
    QList<QPointF> points;
    for (const PointData &p : shape->pointList())
        points << p.pointF();
    QCOMPARE(points, QList<QPointF>({{320, 180}, {640, 180}, {960, 360}}));
    QVERIFY(host.take().isEmpty());
}

void TestRemoteDrawing::peerPointsMapIntoTheirPage()
{
    // The peer draws on a page this side laid out at another size and does
    // not show: each point lands where the page's own rectangle puts it.
    PanelHost host;
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 1000, 500));
    host.panel->setPage("p2");
    host.panel->setPage(page1);
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 2000, 1000));
    DrawableRemote *remote = host.panel;
    remote->onShapeAdded("t", makeStroke("s1", "p2", {{0.25, 0.25}}), false);
    PointData moved("s1", 1, 0.5f, 0.25f, 1);
    remote->onDrawingMove("t", "p2", moved);
    PointData last("s1", 2, 0.75f, 0.5f, 1);
    remote->onDrawingEnd("t", "p2", 3, last);
    remote->onShapePropertyChanged("t", "p2", "s1", PropertyTransform, QVariant(QTransform::fromTranslate(0.1, 0.2)));
    const QByteArray record = host.panel->shapeNormalizedDataById("s1", "p2");

    host.panel->setPage("p2");
    const LogicalShape *shape = held(host.panel, "s1", "p2");
    QVERIFY(shape);
    QList<QPointF> points;
    for (const PointData &p : shape->pointList())
        points << p.pointF();
    QCOMPARE(points, QList<QPointF>({{500, 250}, {1000, 250}, {1500, 500}}));
    QCOMPARE(shape->transform(), QTransform::fromTranslate(200, 200));
    // Its record is the peer's, whichever page this side shows.
    QCOMPARE(record, host.panel->shapeNormalizedDataById("s1", "p2"));
    const QJsonArray stored = QJsonDocument::fromJson(record).object().value("points").toArray();
    QCOMPARE(stored.last().toObject().value("x").toDouble(), 0.75);
}

void TestRemoteDrawing::peerPointsOutOfRangeIgnored_data()
{
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    QTest::addColumn<float>("pressure");
    QTest::newRow("x not a number") << float(qQNaN()) << 0.5f << 1.0f;
    QTest::newRow("y infinite") << 0.5f << float(qInf()) << 1.0f;
    QTest::newRow("x 1e30") << 1e30f << 0.5f << 1.0f;
    QTest::newRow("pressure 5") << 0.5f << 0.5f << 5.0f;
}

void TestRemoteDrawing::peerPointsOutOfRangeIgnored()
{
    QFETCH(float, x);
    QFETCH(float, y);
    QFETCH(float, pressure);
    const PointData point("s1", 1, x, y, pressure);
    PanelHost host;
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 1280, 720));
    host.panel->setPage(page1);
    DrawableRemote *remote = host.panel;
    remote->onShapeAdded("t", makeStroke("s1", page1, {{0.25, 0.25}}), false);
    PointData moved = point;
    remote->onDrawingMove("t", page1, moved);
    PointData ended = point;
    remote->onDrawingEnd("t", page1, 2, ended);
    QCOMPARE(held(host.panel, "s1")->pointCount(), 1);
    QVERIFY(host.take().isEmpty());
}

void TestRemoteDrawing::missingShapeAsksForIt()
{
    PanelHost host;
    host.panel->setPage(page1);
    DrawableRemote *remote = host.panel;
    PointData point("ghost", 0, 0.1f, 0.1f, 1);
    remote->onDrawingMove("t", page1, point);
    remote->onDrawingEnd("t", page1, 1, point);
    remote->onShapePropertyChanged("t", page1, "ghost", PropertyPenWidth, 3);
    QCOMPARE(host.take(), QStringList({"incomplete p1 ghost", "incomplete p1 ghost", "incomplete p1 ghost"}));

    // Of a page the panel does not hold, nothing is asked for.
    remote->onDrawingMove("t", "p9", point);
    remote->onDrawingEnd("t", "p9", 1, point);
    remote->onShapePropertyChanged("t", "p9", "ghost", PropertyPenWidth, 3);
    QVERIFY(host.take().isEmpty());
}

void TestRemoteDrawing::strokeEndSavesItsOwnPage()
{
    QTemporaryDir dir;
    PanelHost host;
    host.panel->setSaveFolder(dir.path() + "/");
    host.panel->setPage("p2");
    DrawableRemote *remote = host.panel;
    remote->onShapeAdded("t", makeStroke("s2", "p2", {{0.1, 0.1}}), false);
    host.panel->setPage(page1);
    QSignalSpy saved(host.panel, &DrawPanel::onSaved);

    PointData point("s2", 1, 0.2f, 0.2f, 1);
    remote->onDrawingMove("t", "p2", point);
    QCOMPARE(saved.count(), 0);
    remote->onDrawingEnd("t", "p2", 2, point);
    host.settleSaves();
    QCOMPARE(saved.count(), 1);
    // The page the stroke is on, not the page shown.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"p2.data", "s2.json"}));
}

void TestRemoteDrawing::erasedAndRestoredByThePeer()
{
    QTemporaryDir dir;
    PanelHost host;
    host.panel->setSaveFolder(dir.path() + "/");
    host.panel->setPage(page1);
    DrawableRemote *remote = host.panel;
    for (const char *id : {"a1", "a2", "a3"})
        remote->onShapeAdded("t", makeStroke(id, page1, {{10, 10}, {50, 50}}), true);
    host.panel->save();
    LogicalShape *first = held(host.panel, "a1");

    QStringList ids {"a1", "a2"};
    remote->onShapeErased("t", page1, ids);
    QCOMPARE(host.panel->getShapeIds(), QStringList({"a3"}));
    host.settleSaves();
    QVERIFY(!QFile::exists(dir.path() + "/a1.json"));
    remote->onShapeRevert("t", page1, ids);
    QCOMPARE(host.panel->getShapeIds(), QStringList({"a3", "a1", "a2"}));
    QCOMPARE(held(host.panel, "a1"), first);
    // The restored shapes are written again: their records left with them.
    host.settleSaves();
    QVERIFY(QFile::exists(dir.path() + "/a1.json"));
    QVERIFY(host.take().isEmpty());
}

void TestRemoteDrawing::shapesAddedByThePeer_data()
{
    QTest::addColumn<QString>("shapeId");
    QTest::addColumn<QString>("pageId");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("expectedUser");
    QTest::newRow("no user: the sender's") << "s1" << page1 << ""
                                           << "t";
    QTest::newRow("own user kept") << "s1" << page1 << "u1"
                                   << "u1";
    QTest::newRow("local id form") << "0123456789abcdef0123456789abcdef" << page1 << "u1"
                                   << "u1";
    QTest::newRow("id climbing out of the folder") << "../x" << page1 << "u1"
                                                   << "";
    QTest::newRow("page climbing out of the folder") << "s1"
                                                     << "../x"
                                                     << "u1"
                                                     << "";
    QTest::newRow("empty id") << "" << page1 << "u1"
                              << "";
    QTest::newRow("path in the id") << "a/b" << page1 << "u1"
                                    << "";
}

void TestRemoteDrawing::shapesAddedByThePeer()
{
    QFETCH(QString, shapeId);
    QFETCH(QString, pageId);
    QFETCH(QString, userId);
    QFETCH(QString, expectedUser);

    PanelHost host;
    host.panel->setPage(page1);
    LogicalShape *shape = makeStroke(shapeId, pageId, {{10, 10}, {50, 50}});
    shape->setUserId(userId);
    host.panel->onShapeAdded("t", shape, true);

    LogicalShape *added = held(host.panel, shapeId, pageId);
    if (expectedUser.isEmpty()) {
        // Refused before anything else, without a page of that id.
        QVERIFY(!added);
        QVERIFY(!host.scene()->pageById(pageId) || pageId == page1);
        return;
    }
    QCOMPARE(added, shape);
    QCOMPARE(added->userId(), expectedUser);
    QCOMPARE(added->scene(), host.panel->scene());

    // The same id again takes the older shape's place.
    LogicalShape *newer = makeStroke(shapeId, pageId, {{20, 20}, {90, 90}});
    host.panel->onShapeAdded("t", newer, true);
    QCOMPARE(host.panel->getShapeIds(), QStringList({shapeId}));
    QCOMPARE(held(host.panel, shapeId), newer);
    QVERIFY(host.take().isEmpty());
}

void TestRemoteDrawing::shapeAddedOnAPageNotYetKnown()
{
    PanelHost host;
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 1000, 500));
    host.panel->setPage(page1);
    host.panel->onShapeAdded("t", makeStroke("s7", "p7", {{0.5, 0.5}, {0.25, 1}}), false);
    const LogicalPage *page = host.scene()->pageById("p7");
    QVERIFY(page);
    QCOMPARE(page->getNormalizeCoordinate(), QRectF(0, 0, 1000, 500));
    const LogicalShape *shape = page->logicalShapeById("s7");
    QVERIFY(shape);
    QCOMPARE(shape->pointList().first().pointF(), QPointF(500, 250));
    QCOMPARE(shape->pointList().last().pointF(), QPointF(250, 500));
    QCOMPARE(host.panel->getShapeIds(), QStringList());
}

void TestRemoteDrawing::replacedOnlyWhenHeld()
{
    PanelHost host;
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 1000, 500));
    host.panel->setPage(page1);
    DrawableRemote *remote = host.panel;

    // Not held: the panel leaves the shape to the caller.
    std::unique_ptr<LogicalShape> stranger(makeStroke("s1", page1, {{0.1, 0.1}, {0.2, 0.2}}));
    const QPointF given = stranger->pointList().first().pointF();
    remote->onShapeReplaced("t", stranger.get(), false);
    QVERIFY(host.panel->getShapeIds().isEmpty());
    QCOMPARE(stranger->pointList().first().pointF(), given);

    remote->onShapeAdded("t", stranger.release(), false);
    LogicalShape *newer = makeStroke("s1", page1, {{0.5, 0.5}, {0.6, 0.6}});
    newer->setUserId(QString());
    remote->onShapeReplaced("t", newer, false);
    QCOMPARE(held(host.panel, "s1"), newer);
    QCOMPARE(newer->userId(), QString("t"));
    QCOMPARE(newer->pointList().first().pointF(), QPointF(500, 250));
    QCOMPARE(host.panel->getShapeIds(), QStringList({"s1"}));
    QVERIFY(host.take().isEmpty());
}

void TestRemoteDrawing::propertiesFromThePeer_data()
{
    QTest::addColumn<int>("propertyId");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");

    const QString before = "width 2 colour #000000 move 0,0 text '' text colour #2e2e2e";
    QTest::newRow("pen width") << 0 << QVariant(5.5) << "width 5.5 colour #000000 move 0,0 text '' text colour #2e2e2e";
    QTest::newRow("pen width as text") << 0 << QVariant("4")
                                       << "width 4 colour #000000 move 0,0 text '' text colour #2e2e2e";
    QTest::newRow("pen width not a number") << 0 << QVariant("wide") << before;
    QTest::newRow("pen colour") << 1 << QVariant(QColor(Qt::red))
                                << "width 2 colour #ff0000 move 0,0 text '' text colour #2e2e2e";
    QTest::newRow("transform") << 3 << QVariant(QTransform::fromTranslate(0.1, 0.2))
                               << "width 2 colour #000000 move 100,100 text '' text colour #2e2e2e";
    QTest::newRow("transform of another kind") << 3 << QVariant(3) << before;
    QTest::newRow("text") << 4 << QVariant("hello")
                          << "width 2 colour #000000 move 0,0 text 'hello' text colour #2e2e2e";
    QTest::newRow("text colour") << 7 << QVariant(QColor(Qt::blue))
                                 << "width 2 colour #000000 move 0,0 text '' text colour #0000ff";
    QTest::newRow("text colour of another kind") << 7 << QVariant(QTransform()) << before;
    // Out of range, as a malformed value: nothing changes.
    QTest::newRow("pen width 1e30") << 0 << QVariant(1e30) << before;
    QTest::newRow("pen width not a number") << 0 << QVariant(qQNaN()) << before;
    QTest::newRow("projective transform") << 3 << QVariant(QTransform(1, 0, 0.01, 0, 1, 0, 0, 0, 1)) << before;
    QTest::newRow("transform blown up") << 3 << QVariant(QTransform::fromScale(1e6, 1e6)) << before;
    QTest::newRow("transform 1e9 away") << 3 << QVariant(QTransform::fromTranslate(1e9, 0)) << before;
    QTest::newRow("transform not a number") << 3 << QVariant(QTransform(1, 0, 0, 1, qQNaN(), 0)) << before;
    for (int unused : {2, 5, 6, 99})
        QTest::newRow(qPrintable(QStringLiteral("id %1").arg(unused))) << unused << QVariant(5) << before;
}

void TestRemoteDrawing::propertiesFromThePeer()
{
    QFETCH(int, propertyId);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);

    PanelHost host;
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 1000, 500));
    host.panel->setPage(page1);
    LogicalShape *shape = textBox("s1");
    shape->setTextColor(QColor("#2E2E2E"));
    host.panel->onShapeAdded("t", shape, true);
    shape->setIsChanged(false);
    const QString before = shapeState(shape);

    host.panel->onShapePropertyChanged("t", page1, "s1", propertyId, value);
    QCOMPARE(shapeState(shape), expected);
    // What changed is written at the page's next save.
    QCOMPARE(shape->isChanged(), expected != before);
    QVERIFY(host.take().isEmpty());
}

void TestRemoteDrawing::transformStepsCombine()
{
    PanelHost host;
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 1000, 500));
    host.panel->setPage(page1);
    LogicalShape *shape = makeStroke("s1", page1, {{10, 10}, {50, 50}});
    shape->setTransform(QTransform::fromTranslate(10, 0));
    host.panel->onShapeAdded("t", shape, true);

    const QTransform step = QTransform::fromTranslate(0.1, 0.2);
    host.panel->onShapePropertyChanged("t", page1, "s1", PropertyTransform, step);
    QCOMPARE(shape->transform(), QTransform::fromTranslate(110, 100));
    host.panel->onShapePropertyChanged("t", page1, "s1", PropertyTransform, step);
    QCOMPARE(shape->transform(), QTransform::fromTranslate(210, 200));
    QVERIFY(host.take().isEmpty());
}

void TestRemoteDrawing::transformStepsStayInRange()
{
    PanelHost host;
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 1000, 500));
    host.panel->setPage(page1);
    LogicalShape *shape = makeStroke("s1", page1, {{10, 10}, {50, 50}});
    host.panel->onShapeAdded("t", shape, true);

    // Each step is in range; the third would blow the shape up a thousandfold.
    for (int step = 0; step < 3; ++step)
        host.panel->onShapePropertyChanged("t", page1, "s1", PropertyTransform, QTransform::fromScale(10, 10));
    QCOMPARE(shape->transform(), QTransform::fromScale(100, 100));
}

void TestRemoteDrawing::propertyPayloadReachesEveryListedShape()
{
    PanelHost host;
    host.panel->setPage(page1);
    for (const char *id : {"a", "b", "c"})
        host.panel->onShapeAdded("t", makeStroke(id, page1, {{10, 10}, {50, 50}}), true);
    DrawableRemote *remote = host.panel;
    remote->onShapePropertyChanged(ShapeDataConverter::toShapeProperty("t", page1, QStringList({"a", "ghost", "c"}),
                                                                       PropertyPenColor, QColor(Qt::red)));
    QCOMPARE(held(host.panel, "a")->penColor(), QColor(Qt::red));
    QCOMPARE(held(host.panel, "b")->penColor(), QColor(Qt::black));
    QCOMPARE(held(host.panel, "c")->penColor(), QColor(Qt::red));
    QCOMPARE(host.take(), QStringList({"incomplete p1 ghost"}));

    remote->onShapePropertyChanged("not a payload");
    remote->onShapePropertyChanged(
        ShapeDataConverter::toShapeProperty("t", page1, QStringList({"b"}), PropertyPenColor, QString("no colour")));
    QCOMPARE(held(host.panel, "b")->penColor(), QColor(Qt::black));
}

void TestRemoteDrawing::markersFollowTheirKeys()
{
    PanelHost host;
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 1000, 500));
    host.panel->setPage(page1);

    QPointF point(0.5, 0.5);
    host.panel->laserPointerMove(QString(), point, Qt::red, false);
    QCOMPARE(markers(host.panel).size(), 1);
    QGraphicsEllipseItem *unnamed = markers(host.panel).first();
    QCOMPARE(unnamed->sceneBoundingRect().center(), QPointF(500, 250));
    QCOMPARE(point, unnamed->pos());

    // A marker keeps its first colour; panel coordinates pass unmapped.
    QPointF again(100, 100);
    DrawableRemote *remote = host.panel;
    remote->onLaserPointerMove("unknow", again, Qt::blue, true);
    QCOMPARE(markers(host.panel).size(), 1);
    QCOMPARE(unnamed->sceneBoundingRect().center(), QPointF(100, 100));
    QCOMPARE(unnamed->brush().color(), QColor(Qt::red));

    QPointF other(0.1, 0.1);
    host.panel->laserPointerMove("peer", other, Qt::green, false);
    QCOMPARE(markers(host.panel).size(), 2);
    host.panel->removeLaserPointer("nobody");
    QCOMPARE(markers(host.panel).size(), 2);
    remote->onRemoveLaserPointer(QString());
    QCOMPARE(markers(host.panel).size(), 1);
    QCOMPARE(markers(host.panel).first()->brush().color(), QColor(Qt::green));

    // Setting a page, even the one shown, takes every marker away.
    host.panel->laserPointerMove("own", other, Qt::red, false);
    host.panel->setPage(page1);
    QVERIFY(markers(host.panel).isEmpty());
    host.panel->laserPointerMove("own", other, Qt::red, false);
    host.panel->setPage("p2");
    QVERIFY(markers(host.panel).isEmpty());
    QVERIFY(host.take().isEmpty());
}

void TestRemoteDrawing::markerWithoutARectangleStaysUnmapped()
{
    // Never resized, never given a rectangle: (0, 0, 0, 0).
    DrawPanel panel;
    QCOMPARE(panel.getNormalizeCoordinate(), QRectF(0, 0, 0, 0));
    QPointF point(0.5, 0.5);
    panel.laserPointerMove("own", point, Qt::red, false);
    QCOMPARE(markers(&panel).first()->sceneBoundingRect().center(), QPointF(0.5, 0.5));
    QCOMPARE(point, QPointF(-4.5, -4.5));
}

void TestRemoteDrawing::penDevices_data()
{
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("registrations");
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("expectedType");
    QTest::addColumn<double>("expectedPressure");

    const int lines = ShapeTypeLines;
    const int pressure = ShapeTypePressureLines;
    QTest::newRow("generic device, drawing tool") << "Common"
                                                  << "1.0" << 0 << lines << lines << 1.0;
    QTest::newRow("generic device, select tool") << "Common"
                                                 << "1.0" << 0 << int(PenStatusSelect) << 0 << 0.0;
    QTest::newRow("registered device, drawing tool") << "Pens Inc"
                                                     << "2.1" << 1 << lines << pressure << 0.25;
    QTest::newRow("registered device, select tool") << "Pens Inc"
                                                    << "2.1" << 1 << int(PenStatusSelect) << pressure << 0.25;
    QTest::newRow("registered twice") << "Pens Inc"
                                      << "2.1" << 2 << lines << pressure << 0.25;
    QTest::newRow("unregistered device") << "Pens Inc"
                                         << "2.1" << 0 << lines << 0 << 0.0;
    QTest::newRow("case counts") << "common"
                                 << "1.0" << 0 << lines << 0 << 0.0;
    QTest::newRow("registered without a version") << "Pens Inc"
                                                  << "" << 1 << lines << 0 << 0.0;
}

void TestRemoteDrawing::penDevices()
{
    QFETCH(QString, manufacturer);
    QFETCH(QString, version);
    QFETCH(int, registrations);
    QFETCH(int, tool);
    QFETCH(int, expectedType);
    QFETCH(double, expectedPressure);

    PanelHost host;
    host.panel->setPage(page1);
    host.panel->setPenStatus(DrawingPenStatus(tool));
    HandWrtingDevice *pen = host.panel;
    for (int i = 0; i < registrations; ++i)
        pen->registerExtensiableDrawing(manufacturer, version);
    pen->onHandleDown(manufacturer, version, 100, 100, 0.25f);
    pen->onHandleMove(manufacturer, version, 150, 120, 0.25f);
    pen->onHandleUp(manufacturer, version, 200, 140, 0.25f);

    const QStringList ids = host.panel->getShapeIds();
    if (expectedType == 0) {
        QVERIFY(ids.isEmpty());
        QVERIFY(host.take().isEmpty());
        return;
    }
    QCOMPARE(ids.size(), 1);
    const LogicalShape *shape = held(host.panel, ids.first());
    QCOMPARE(shape->shapeType(), expectedType);
    QCOMPARE(double(shape->pointList().first().pressure()), expectedPressure);
    QCOMPARE(shape->pointList().first().pointF(), QPointF(100, 100));
    QCOMPARE(host.take().first(), QString("started 100,100"));
}

void TestRemoteDrawing::penDeviceUndoesTheViewScale()
{
    PanelHost host;
    host.panel->resize(1000, 600);
    QCOMPARE(host.panel->viewScale(), 1.25);
    host.panel->setPage(page1);
    host.panel->onHandleDown("Common", "1.0", 500, 250, 1);
    host.panel->onHandleMove("Common", "1.0", 600, 250, 1);
    host.panel->onHandleUp("Common", "1.0", 700, 250, 1);
    QCOMPARE(host.take().first(), QString("started 400,200"));
}

void TestRemoteDrawing::penDeviceFollowsTheViewTransform_data()
{
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<QString>("version");
    QTest::newRow("common device") << "Common"
                                   << "1.0";
    QTest::newRow("registered device") << "Pens Inc"
                                       << "2.1";
}

void TestRemoteDrawing::penDeviceFollowsTheViewTransform()
{
    QFETCH(QString, manufacturer);
    QFETCH(QString, version);
    PanelHost host;
    host.panel->setPage(page1);
    host.panel->resize(1000, 600);
    GraphController *view = host.panel;
    view->scale(2, 2);
    view->translate(40, -30);
    view->rotate(200, 100, 30);
    // Where the view shows a panel pixel, as tablet and touch input find it.
    const QPointF expected = host.panel->mapToScene(QPoint(500, 250));
    QVERIFY(QLineF(expected, QPointF(400, 200)).length() > 10);

    host.panel->registerExtensiableDrawing("Pens Inc", "2.1");
    host.panel->onHandleDown(manufacturer, version, 500, 250, 1);
    host.panel->onHandleUp(manufacturer, version, 600, 250, 1);
    const QStringList ids = host.panel->getShapeIds();
    QCOMPARE(ids.size(), 1);
    const QPointF start = held(host.panel, ids.first())->pointList().first().pointF();
    QVERIFY2(QLineF(start, expected).length() < 0.01,
             qPrintable(QStringLiteral("%1,%2").arg(start.x()).arg(start.y())));
}

QTEST_MAIN(TestRemoteDrawing)
#include "tst_remotedrawing.moc"
