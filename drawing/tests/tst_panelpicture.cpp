// The drawing panel shows its page from a picture it keeps of the settled
// shapes. These tests pin that every change of what the page shows reaches
// the picture, and that a repaint of a page that did not change draws no
// shape again.
#include "panelhost.h"
#include "scenerecorder.h"
#include "shapefactory.h"
#include "shapelines.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapetype.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

namespace {

const QString page1 = QStringLiteral("p1");
const QString page2 = QStringLiteral("p2");

enum Change {
    Added,
    Drawn,
    PointAppended,
    Moved,
    Replaced,
    Erased,
    Undone,
    Redone,
    PeerDrew,
    PeerErased,
    Cleared,
    ClearedEverywhere,
    PageTurned,
    PageTurnedBack,
    Resized,
    Zoomed,
    Rotated,
    Background,
    SceneBackground,
    MarkerRemoved,
};

// Crossing strokes over the panel's 800 x 600, on both pages.
void fillPages(PanelHost &host)
{
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 800, 600));
    host.panel->setPage(page1);
    for (int i = 0; i < 12; ++i) {
        host.scene()->addShape(
            makeStroke(QStringLiteral("s%1").arg(i), page1, {{40.0 + 50 * i, 60}, {400.0 - 20 * i, 500}}), false);
        host.scene()->addShape(
            makeStroke(QStringLiteral("t%1").arg(i), page2, {{700.0 - 40 * i, 80}, {100.0 + 30 * i, 550}}), false);
    }
}

LogicalShape *shownShape(PanelHost &host, const QString &id)
{
    return host.scene()->currentPage()->logicalShapeById(id);
}

void eraseLocally(PanelHost &host)
{
    host.panel->setPenStatus(PenStatusEraser);
    host.stroke({20, 200}, {700, 220});
}

// What comes before the change, shown once so the picture holds it.
void prepare(PanelHost &host, Change change)
{
    switch (change) {
    case Undone:
        eraseLocally(host);
        break;
    case Redone:
        eraseLocally(host);
        host.panel->undo();
        break;
    case PeerDrew:
        host.panel->onShapeAdded("peer", makeStroke("r1", page1, {{0.3, 0.3}}), false);
        break;
    case PageTurnedBack:
        host.panel->setPage(page2);
        break;
    case MarkerRemoved: {
        QPointF point(300, 300);
        host.panel->laserPointerMove("m", point, Qt::red, true);
        break;
    }
    default:
        break;
    }
}

void apply(PanelHost &host, Change change)
{
    switch (change) {
    case Added:
        host.scene()->addShape(makeStroke("n1", page1, {{60, 560}, {760, 40}}), false);
        break;
    case Drawn:
        host.stroke({60, 560}, {760, 40});
        break;
    case PointAppended:
        shownShape(host, "s3")->appendPoint(780, 300);
        break;
    case Moved:
        host.scene()->transformShapes({shownShape(host, "s3"), shownShape(host, "s7")}, page1,
                                      QTransform::fromTranslate(90, 40), false);
        break;
    case Replaced:
        host.scene()->replaceShape(makeStroke("s5", page1, {{50, 300}, {400, 320}}), false);
        break;
    case Erased:
        eraseLocally(host);
        break;
    case Undone:
        host.panel->undo();
        break;
    case Redone:
        host.panel->redo();
        break;
    case PeerDrew: {
        PointData moved("r1", 1, 0.6f, 0.5f, 1);
        host.panel->onDrawingMove("peer", page1, moved);
        PointData last("r1", 2, 0.9f, 0.2f, 1);
        host.panel->onDrawingEnd("peer", page1, 3, last);
        break;
    }
    case PeerErased: {
        QStringList ids {"s2", "s9"};
        host.panel->onShapeErased("peer", page1, ids);
        break;
    }
    case Cleared:
        host.panel->clearShapes();
        break;
    case ClearedEverywhere:
        host.panel->clearAllShapes();
        break;
    case PageTurned:
        host.panel->setPage(page2);
        break;
    case PageTurnedBack:
        host.panel->setPage(page1);
        break;
    case Resized:
        host.panel->resize(600, 450);
        break;
    case Zoomed:
        host.panel->scale(1.5f, 1.5f);
        break;
    case Rotated:
        host.panel->rotate(400, 300, 10);
        break;
    case Background: {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(QColor(200, 230, 255));
        host.panel->setBackgroundImage(image, 0, 0);
        break;
    }
    case SceneBackground:
        host.scene()->setBackgroundBrush(QColor(255, 240, 200));
        break;
    case MarkerRemoved:
        host.panel->removeLaserPointer("m");
        break;
    }
}

// A stroke that counts how often it is painted.
class CountedStroke : public ShapeLines
{
public:
    CountedStroke(const QString &id, int *paints)
        : ShapeLines(QStringLiteral("u"), id)
        , m_paints(paints)
    { }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override
    {
        ++*m_paints;
        ShapeLines::paint(painter, option, widget);
    }

private:
    int *m_paints;
};

// The panel's viewport painted through its own paint path, after the
// scene's pending changes reached it.
QImage repainted(DrawPanel *panel)
{
    for (int round = 0; round < 4; ++round)
        QApplication::processEvents();
    QImage image(panel->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    panel->viewport()->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// A look of a shape changed where the scene cannot tell the area: it
// reports the whole scene only.
enum Look {
    PenColour,
    PenWidth,
    PointMoved,
    Pressure,
    Text,
    TextColour,
    TextFont,
    Status,
    BasePoints,
    Position,
    Stacking,
    Opacity,
    Visibility,
};

// The shapes whose look changes, beside the crossing strokes, one of them red
// so that its stacking shows.
void addLookShapes(PanelHost &host)
{
    shownShape(host, "s0")->setPenColor(Qt::red);
    LogicalShape *text = ShapeFactory::getInstance().newShape("u", "x1", DrawingPenStatus(ShapeTypeText));
    text->setPageId(page1);
    text->appendPoint(420, 420);
    text->appendPoint(780, 580);
    text->setText(QStringLiteral("Hello there"));
    text->setTextColor(Qt::darkGreen);
    host.scene()->addShape(text, false);
    LogicalShape *pressed = ShapeFactory::getInstance().newShape("u", "p1", DrawingPenStatus(ShapeTypePressureLines));
    pressed->setPageId(page1);
    pressed->setPenWidth(12);
    for (int k = 0; k < 8; ++k)
        pressed->appendPoint(PointData("p1", k, 440.0f + 40 * k, 120, 0.2f));
    host.scene()->addShape(pressed, false);
}

void changeLook(PanelHost &host, Look look)
{
    LogicalShape *stroke = shownShape(host, "s3");
    LogicalShape *text = shownShape(host, "x1");
    switch (look) {
    case PenColour:
        stroke->setPenColor(Qt::red);
        break;
    case PenWidth:
        stroke->setPenWidth(9);
        break;
    case PointMoved: {
        PointData end = stroke->pointList().last();
        end.setPos(end.x(), end.y() - 200);
        stroke->replacePoint(stroke->pointCount() - 1, end);
        break;
    }
    case Pressure:
        for (PointData &point : *shownShape(host, "p1")->points())
            point.setPressure(1);
        break;
    case Text:
        text->setText(QStringLiteral("Goodbye now"));
        break;
    case TextColour:
        text->setTextColor(Qt::red);
        break;
    case TextFont: {
        QFont font = text->textFont();
        font.setPixelSize(40);
        text->setTextFont(font);
        break;
    }
    case Status:
        stroke->setStatus(VisualShape::SelectedRegion);
        break;
    case BasePoints:
        stroke->setIsPaintBasePoints(true);
        break;
    case Position:
        stroke->setPos(120, 0);
        break;
    case Stacking:
        shownShape(host, "s0")->setZValue(100);
        break;
    case Opacity:
        stroke->setOpacity(0.2);
        break;
    case Visibility:
        stroke->hide();
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Look)

class TestPanelPicture : public QObject
{
    Q_OBJECT
private slots:
    void showsEveryChange_data();
    void showsEveryChange();
    void wholeSceneReportShowsEveryLook_data();
    void wholeSceneReportShowsEveryLook();
    void unchangedPageDrawsNoShape();
};

void TestPanelPicture::showsEveryChange_data()
{
    QTest::addColumn<Change>("change");
    QTest::newRow("a shape added") << Added;
    QTest::newRow("a stroke drawn") << Drawn;
    QTest::newRow("a point appended") << PointAppended;
    QTest::newRow("shapes moved") << Moved;
    QTest::newRow("a shape replaced") << Replaced;
    QTest::newRow("shapes erased") << Erased;
    QTest::newRow("an erasure undone") << Undone;
    QTest::newRow("an erasure redone") << Redone;
    QTest::newRow("the peer drew") << PeerDrew;
    QTest::newRow("the peer erased") << PeerErased;
    QTest::newRow("the page cleared") << Cleared;
    QTest::newRow("every page cleared") << ClearedEverywhere;
    QTest::newRow("another page shown") << PageTurned;
    QTest::newRow("the page shown again") << PageTurnedBack;
    QTest::newRow("resized") << Resized;
    QTest::newRow("zoomed") << Zoomed;
    QTest::newRow("rotated") << Rotated;
    QTest::newRow("a background picture") << Background;
    QTest::newRow("the scene's background") << SceneBackground;
    QTest::newRow("a pointer marker removed") << MarkerRemoved;
}

void TestPanelPicture::showsEveryChange()
{
    QFETCH(Change, change);
    PanelHost host;
    QVERIFY(host.exposed);
    fillPages(host);
    prepare(host, change);
    QCOMPARE(differingFromFresh(host), 0);

    const QImage before = repainted(host.panel);
    apply(host, change);
    const QImage after = repainted(host.panel);
    QVERIFY2(after != before, "the change shows nowhere: the row tests nothing");
    QCOMPARE(differingFromFresh(host), 0);
}

void TestPanelPicture::wholeSceneReportShowsEveryLook_data()
{
    QTest::addColumn<Look>("look");
    QTest::newRow("pen colour") << PenColour;
    QTest::newRow("pen width") << PenWidth;
    QTest::newRow("a point moved") << PointMoved;
    QTest::newRow("pressure") << Pressure;
    QTest::newRow("text") << Text;
    QTest::newRow("text colour") << TextColour;
    QTest::newRow("text font") << TextFont;
    QTest::newRow("status") << Status;
    QTest::newRow("base points") << BasePoints;
    QTest::newRow("position") << Position;
    QTest::newRow("stacking") << Stacking;
    QTest::newRow("opacity") << Opacity;
    QTest::newRow("visibility") << Visibility;
}

void TestPanelPicture::wholeSceneReportShowsEveryLook()
{
    QFETCH(Look, look);
    PanelHost host;
    QVERIFY(host.exposed);
    fillPages(host);
    addLookShapes(host);
    const QImage before = repainted(host.panel);

    changeLook(host, look);
    host.scene()->update();
    QVERIFY2(repainted(host.panel) != before || differingFromFresh(host) != 0,
             "the change shows nowhere: the row tests nothing");
    QCOMPARE(differingFromFresh(host), 0);
}

void TestPanelPicture::unchangedPageDrawsNoShape()
{
    PanelHost host;
    QVERIFY(host.exposed);
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 800, 600));
    host.panel->setPage(page1);
    // A grid of short waves, 20 x 10 of them.
    int paints = 0;
    const int count = 200;
    for (int i = 0; i < count; ++i) {
        auto *stroke = new CountedStroke(QStringLiteral("c%1").arg(i), &paints);
        stroke->setPageId(page1);
        for (int k = 0; k < 10; ++k)
            stroke->appendPoint(20.0f + 38 * (i % 20) + 3 * k, 30.0f + 55 * (i / 20) + 8 * std::sin(k / 2.0f));
        host.scene()->addShape(stroke, false);
    }
    const QImage shown = repainted(host.panel);
    QVERIFY(paints >= count);

    // Repaints of every kind, of the whole page.
    paints = 0;
    host.scene()->update();
    host.panel->viewport()->update();
    host.panel->viewport()->repaint();
    QCOMPARE(repainted(host.panel), shown);
    QCOMPARE(paints, 0);

    // One stroke moved to a free corner: only what lies where it was and where it is is drawn again.
    host.scene()->transformShapes({host.scene()->currentPage()->logicalShapes().first()}, page1,
                                  QTransform::fromTranslate(10, 560), false);
    QVERIFY(repainted(host.panel) != shown);
    QVERIFY2(paints > 0 && paints <= 10, qPrintable(QString::number(paints)));
}

QTEST_MAIN(TestPanelPicture)
#include "tst_panelpicture.moc"
