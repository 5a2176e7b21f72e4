// A shape read back from its record, by any road a board takes, paints what
// the live shape painted.
#include "drawscene.h"
#include "pagesaver.h"
#include "textedit.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>
#include <nyDraw/shapetype.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

const QString pageId = QStringLiteral("p1");
const QRectF pageRect(0, 0, 1024, 512);

enum Road {
    // The record the board service keeps, fetched by a late joiner or a return.
    BoardRecord,
    // The same record sent by the peer for a stroke seen only as it started:
    // it replaces the started shape.
    PeerReplace,
    // The page file the panel saves, loaded into a fresh panel.
    PageFile,
};

QImage blankPage()
{
    QImage image(pageRect.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// A board of one side, saving its pages into `folder` when it names one.
struct Board
{
    explicit Board(const QString &folder = QString())
    {
        panel.setNormalizeCoordinate(pageRect);
        panel.setCurrentUserId(QStringLiteral("teacher"));
        if (!folder.isEmpty())
            panel.setSaveFolder(folder + "/");
        panel.setPage(pageId);
    }

    DrawScene *scene() const { return static_cast<DrawScene *>(panel.scene()); }

    // The page as the scene paints it, on white.
    QImage picture() const
    {
        QImage image = blankPage();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene()->render(&painter, QRectF(image.rect()), pageRect);
        return image;
    }

    DrawPanel panel;
};

// The pointer's way for a stroke of `count` points, ending where its last
// move ended as mouse strokes do: steps long and short, turning both ways.
QList<QPointF> strokeOf(int count)
{
    QList<QPointF> points;
    for (int i = 0; i < count; ++i)
        points << QPointF(150 + 41.0 * i + 7 * (i % 3), 250 + 90 * std::sin(0.8 * i));
    return points;
}

// Draws the stroke with the pointer; answers the payload its start sent.
QString drawLive(Board &board, int type, const QList<QPointF> &points)
{
    QString started;
    QObject::connect(&board.panel, &DrawPanel::onLocalDrawingStarted, &board.panel,
                     [&started](LogicalShape *shape, PointData point) {
                         started = ShapeDataConverter::toDrawingStartArg(shape, point);
                     });
    board.panel.setPenStatus(DrawingPenStatus(type));
    board.panel.setPenWidth(6);
    DrawScene *scene = board.scene();
    scene->pointerDown(PointerSourceMouse, float(points.first().x()), float(points.first().y()), 1);
    for (int i = 1; i < points.size(); ++i)
        scene->pointerMove(PointerSourceMouse, float(points.at(i).x()), float(points.at(i).y()), 1);
    scene->pointerUp(PointerSourceMouse, float(points.last().x()), float(points.last().y()), 1);
    if (type == ShapeTypeText) {
        scene->textEdit()->setPlainText(QStringLiteral("Quick\nbrown fox"));
        scene->textEdit()->finishEdit();
    }
    return started;
}

void readBack(Road road, Board &live, const QString &started, Board &reader)
{
    const QStringList ids = live.panel.getShapeIds();
    // A stroke too small to keep leaves nothing to read back.
    if (ids.isEmpty())
        return;
    if (road == PageFile) {
        // Written whole before another panel opens the folder.
        live.panel.findChild<PageSaver *>()->flush();
        reader.panel.setSaveFolder(live.panel.saveFolder());
        reader.panel.loadPage(pageId);
        return;
    }
    if (road == PeerReplace)
        reader.panel.onShapeAdded(QString(), ShapeDataConverter::fromDrawingStartArg(started, QRectF()), false);
    const QByteArray record = live.panel.shapeNormalizedDataById(ids.first(), pageId);
    QVERIFY(!record.isEmpty());
    reader.panel.onShapeAdded(QString(),
                              ShapeDataConverter::fromByteArray(record, reader.panel.getNormalizeCoordinate()), true);
}

} // namespace

class TestReadBack : public QObject
{
    Q_OBJECT
private slots:
    void paintsAsDrawn_data();
    void paintsAsDrawn();
};

void TestReadBack::paintsAsDrawn_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("pointCount");
    QTest::addColumn<int>("road");
    // Every type a stroke or figure is drawn and stored as; an image's record
    // names it a rectangle, and its picture travels apart from the record.
    const int types[]
        = {ShapeTypeLine,       ShapeTypeDottedLine,    ShapeTypeLines,          ShapeTypePolyline,
           ShapeTypeBezier,     ShapeTypeHighLighter,   ShapeTypeRectangle,      ShapeTypeSquare,
           ShapeTypeText,       ShapeTypeRhombus,       ShapeTypeRegularHexagon, ShapeTypeParallelogram,
           ShapeTypeAxis,       ShapeTypeFullAxis,      ShapeTypeEllipse,        ShapeTypeCircle,
           ShapeTypeTriangle,   ShapeTypeEqualTriangle, ShapeTypePressureLines,  ShapeTypePressureLinesBezier,
           ShapeTypeHandWriting};
    const QList<QPair<Road, const char *>> roads {
        {BoardRecord, "board record"}, {PeerReplace, "peer's replace"}, {PageFile, "page file"}};
    for (int type : types) {
        for (int count : {1, 2, 3, 12}) {
            for (const auto &road : roads)
                QTest::addRow("%#x, %d points, %s", type, count, road.second) << type << count << int(road.first);
        }
    }
}

void TestReadBack::paintsAsDrawn()
{
    QFETCH(int, type);
    QFETCH(int, pointCount);
    QFETCH(int, road);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Board live(folder.path());
    const QString started = drawLive(live, type, strokeOf(pointCount));
    QVERIFY(live.panel.getShapeIds().size() <= 1);
    const QImage drawn = live.picture();
    if (pointCount > 1)
        QVERIFY(drawn != blankPage());

    Board reader;
    readBack(Road(road), live, started, reader);
    QCOMPARE(reader.panel.getShapeIds(), live.panel.getShapeIds());
    QCOMPARE(reader.picture(), drawn);
}

QTEST_MAIN(TestReadBack)
#include "tst_readback.moc"
