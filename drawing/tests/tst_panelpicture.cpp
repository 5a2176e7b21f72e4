// The drawing panel shows its page from a picture it keeps of the settled
// shapes. These tests pin that every change of what the page shows reaches
// the picture, and that a repaint of a page that did not change draws no
// shape again.
#include "paintrecorder.h"
#include "panelhost.h"
#include "pictureredraw.h"
#include "picturetiles.h"
#include "scenerecorder.h"
#include "shapefactory.h"
#include "shapelines.h"
#include "signalwaits.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>
#include <nyDraw/shapetype.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QGraphicsRectItem>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

const QString page1 = QStringLiteral("p1");
const QString page2 = QStringLiteral("p2");

enum Change {
    Added,
    PointAppendedFarAway,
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
    case PointAppendedFarAway:
        // The stroke's area as a picture would take terabytes; what the view shows of it is small.
        shownShape(host, "s3")->appendPoint(2e5, 2e5);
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

// A stroke that counts how often it is painted, and may take its time at it:
// as long as `paintMs` says when it is given.
class CountedStroke : public ShapeLines
{
public:
    CountedStroke(const QString &id, int *paints, const int *paintMs = nullptr)
        : ShapeLines(QStringLiteral("u"), id)
        , m_paints(paints)
        , m_paintMs(paintMs)
    { }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override
    {
        ++*m_paints;
        if (m_paintMs)
            QThread::msleep(*m_paintMs);
        ShapeLines::paint(painter, option, widget);
    }

private:
    int *m_paints;
    const int *m_paintMs;
};

// A short wave at the i-th place of a grid over the panel's 800 x 600.
CountedStroke *gridStroke(const QString &id, int i, int *paints, const int *paintMs = nullptr)
{
    auto *stroke = new CountedStroke(id, paints, paintMs);
    stroke->setPageId(page1);
    for (int k = 0; k < 10; ++k)
        stroke->appendPoint(20.0f + 38 * (i % 20) + 3 * k, 30.0f + 27 * ((i / 20) % 21) + 8 * std::sin(k / 2.0f));
    return stroke;
}

// 150 strokes of the grid, every 30th of which takes as long to paint as
// *slowMs says, once it says so.
void addGridStrokes(PanelHost &host, int *paints, const int *slowMs)
{
    for (int i = 0; i < 150; ++i) {
        const int *paintMs = (i + 1) % 30 == 0 ? slowMs : nullptr;
        host.scene()->addShape(gridStroke(QStringLiteral("w%1").arg(i), i, paints, paintMs), false);
    }
}

// Has the panel draw the grid's page anew, its slow strokes outlasting the
// panel's share of a turn of the event loop, and waits for the first turn
// that drew; false when none did, or one turn drew them all.
bool drawAnewOverTurns(PanelHost &host, int *paints, int *slowMs)
{
    *slowMs = 31;
    host.panel->QGraphicsView::scale(1.01, 1.01);
    host.panel->viewport()->update();
    *paints = 0;
    const QDeadlineTimer deadline(10 * 1000);
    while (*paints == 0 && !deadline.hasExpired())
        QApplication::processEvents();
    return *paints > 0 && *paints < 150;
}

// An item beyond the view that takes its time to tell where it lies, once
// told to: the panel asks at each turn before it draws, as long as a slow
// machine may take over the rest of a turn's set-up.
class SlowToPlace : public QGraphicsRectItem
{
public:
    using QGraphicsRectItem::QGraphicsRectItem;
    QRectF boundingRect() const override
    {
        if (slow)
            QThread::msleep(35);
        return QGraphicsRectItem::boundingRect();
    }
    bool slow = false;
};

// An item that counts how often it is asked where it lies.
class PlaceCounted : public QGraphicsRectItem
{
public:
    PlaceCounted(qreal x, qreal y, int *asked)
        : QGraphicsRectItem(x, y, 10, 10)
        , m_asked(asked)
    { }
    QRectF boundingRect() const override
    {
        ++*m_asked;
        return QGraphicsRectItem::boundingRect();
    }

private:
    int *m_asked;
};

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

// A look that two shapes of as many points trade with each other.
enum class Traded {
    PenColour,
    PenWidth,
    Stacking,
    Translation,
};

void trade(LogicalShape *first, LogicalShape *second, Traded traded)
{
    // Each shape takes the other's value, read by get and written by set.
    const auto exchange = [first, second](auto get, auto set) {
        const auto firstValue = get(first);
        set(first, get(second));
        set(second, firstValue);
    };
    switch (traded) {
    case Traded::PenColour:
        exchange([](LogicalShape *s) { return s->penColor(); }, [](LogicalShape *s, QColor c) { s->setPenColor(c); });
        break;
    case Traded::PenWidth:
        exchange([](LogicalShape *s) { return s->penWidth(); }, [](LogicalShape *s, float w) { s->setPenWidth(w); });
        break;
    case Traded::Stacking:
        exchange([](LogicalShape *s) { return s->zValue(); }, [](LogicalShape *s, qreal z) { s->setZValue(z); });
        break;
    case Traded::Translation:
        exchange([](LogicalShape *s) { return s->pos(); }, [](LogicalShape *s, QPointF p) { s->setPos(p); });
        break;
    }
}

// What the user or the peer does while the panel draws its page over several turns.
enum class Meanwhile {
    PeerErased,
    LocalStroke,
    ShapeMoved,
    MoreJoined,
    JoinedBelow,
    OtherPageShown,
    // A shape the redraw has yet to reach is deleted for its newer record.
    PeerReplacedAhead,
    // Changes the scene reports only as the whole scene.
    PeerReplaced,
    ErasedReturned,
};

// The slow strokes the panel is drawing: a page drawn anew, or shapes joining it.
enum class Road {
    Redrawn,
    Joined,
};

// What the peer does point by point.
enum class PeerMotion {
    // Draws a stroke, its pointer following the pen, as the student sees the teacher draw.
    StrokeAndPointer,
    // Moves its pointer only.
    Pointer,
};

// How a live stroke ends.
enum class StrokeEnd {
    // The peer's end command comes.
    PeerEnds,
    // The peer leaves (or its link is lost) before its end command comes.
    PeerGone,
    // The user lifts the pen.
    LocalRelease,
};

// What has a small area of the page drawn anew, under slow shapes.
enum class SmallRedraw {
    // The peer erases a short stroke.
    PeerErased,
    // The peer undoes its erase of a stroke along a band across the page.
    PeerUndidErase,
};

// The pixels of the images the panel gives its viewport in a paint that it
// gave none before: a GL viewport takes each of them as a new texture.
// `given` collects the keys of the images given so far.
qint64 newImagePixels(DrawPanel *panel, QSet<qint64> *given)
{
    if (!settleEventLoop())
        return -1;
    PaintRecorder recorder;
    panel->viewport()->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
    qint64 pixels = 0;
    for (const PaintCall &call : recorder.callsOf(PaintCall::Image)) {
        if (!given->contains(call.imageKey))
            pixels += qint64(call.imageSize.width()) * call.imageSize.height();
        given->insert(call.imageKey);
    }
    return pixels;
}

// The peer's stroke as its drawing-start command brings it: normalised, marked started.
LogicalShape *peerStrokeStart(const QString &id, const PointData &first, ShapeType type = ShapeTypeHandWriting)
{
    const std::unique_ptr<LogicalShape> drawn(ShapeFactory::getInstance().newShape("peer", id, DrawingPenStatus(type)));
    drawn->setPageId(page1);
    drawn->setPenWidth(3);
    return ShapeDataConverter::fromDrawingStartArg(ShapeDataConverter::toDrawingStartArg(drawn.get(), first),
                                                   QRectF(0, 0, 0, 0));
}

// How the peer's shape comes for a page not shown.
enum class PeerArrival {
    WholeShape,
    // Still being drawn when its page is shown.
    StrokeBeingDrawn,
};

// The shape the scene stacks on top.
const LogicalShape *topShape(DrawScene *scene)
{
    for (QGraphicsItem *item : scene->items(Qt::DescendingOrder)) {
        if (const auto *shape = dynamic_cast<const LogicalShape *>(item))
            return shape;
    }
    return nullptr;
}

// What becomes of a page while another one is shown, or as it is left.
enum class WhileAway {
    Nothing,
    OtherPicture,
    PictureOfAnotherSize,
    // The view grows taller only: its transform stays.
    TallerView,
    Zoomed,
    PeerDrew,
    PeerErased,
    ShapeMoved,
    ShapeRestyled,
    ClearedEverywhere,
    SceneBackground,
    // A shape moves in the turn of the event loop the page is left in: the scene has yet to tell of it.
    MovedAsItIsLeft,
    // The page is left while it is drawn anew over several turns.
    LeftHalfDrawn,
    // A shape joins the page as it is shown again, before it is painted.
    JoinedAsItComesBack,
    // The screen's pixels halve in size and the view with them, and the
    // client sets the view's transform back: as many pixels, in the same
    // transform, each showing half as much of the page.
    PixelRatioDoubled,
};

// A viewport on a screen of the pixel ratio a test gives it: the offscreen
// platform's screens all have a ratio of 1.
class RatioViewport : public QWidget
{
public:
    qreal ratio = 1;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        if (metric == PdmDevicePixelRatio)
            return qRound(ratio);
        if (metric == PdmDevicePixelRatioScaled)
            return qRound(ratio * devicePixelRatioFScale());
        return QWidget::metric(metric);
    }
};

// The picture a page lies on, read anew for each showing as the client reads
// it: an image of its own, the same pixels each time.
QImage pagePicture(const QString &pageId, const QSize &size = QSize(800, 600))
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(pageId == page1 ? QColor(255, 250, 235) : QColor(235, 250, 255));
    return picture;
}

// A turn as the client takes it: the page's picture under the panel, when
// the page has one, then the page.
void showPage(PanelHost &host, const QString &pageId, const QImage &picture)
{
    if (!picture.isNull())
        host.panel->setBackgroundImage(picture, 0, 0);
    host.panel->setPage(pageId);
}

LogicalShape *shapeOf(PanelHost &host, const QString &pageId, const QString &id)
{
    return host.scene()->pageById(pageId)->logicalShapeById(id);
}

} // namespace

Q_DECLARE_METATYPE(WhileAway)
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Look)
Q_DECLARE_METATYPE(Traded)
Q_DECLARE_METATYPE(Meanwhile)
Q_DECLARE_METATYPE(Road)
Q_DECLARE_METATYPE(PeerMotion)
Q_DECLARE_METATYPE(PeerArrival)
Q_DECLARE_METATYPE(StrokeEnd)
Q_DECLARE_METATYPE(SmallRedraw)
Q_DECLARE_METATYPE(ShapeType)

class TestPanelPicture : public QObject
{
    Q_OBJECT
private slots:
    void showsEveryChange_data();
    void showsEveryChange();
    void wholeSceneReportShowsEveryLook_data();
    void wholeSceneReportShowsEveryLook();
    void wholeSceneReportShowsShapesTradingALook_data();
    void wholeSceneReportShowsShapesTradingALook();
    void unchangedPageDrawsNoShape();
    void shapesAddedInBulkAreDrawnOnce_data();
    void shapesAddedInBulkAreDrawnOnce();
    void shapesJoinedOutOfSightAreNoChange();
    void changesWhileDrawingOverTurnsShow_data();
    void changesWhileDrawingOverTurnsShow();
    void redrawEndsWhenSetUpTakesTheTurn();
    void redrawTellsANewItemFromOneGone();
    void redrawGoesThroughEachItemOnce();
    void inkIsCountedOnceThePageIsDrawn();
    void peerPointsLeaveThePictureAlone_data();
    void peerPointsLeaveThePictureAlone();
    void endedStrokeGivesTheViewportNewImagesAroundItOnly_data();
    void endedStrokeGivesTheViewportNewImagesAroundItOnly();
    void strokeEndedWhileDrawingOverTurnsShows_data();
    void strokeEndedWhileDrawingOverTurnsShows();
    void strokeGrownIntoASmallRedrawShows_data();
    void strokeGrownIntoASmallRedrawShows();
    void strokeOfAPeerGoneSettlesWhereItBegan();
    void peerShapeForAPageNotShownLiesOnTop_data();
    void peerShapeForAPageNotShownLiesOnTop();
    void pageTurnedBackShowsAsItLies_data();
    void pageTurnedBackShowsAsItLies();
    void picturesOfTheLastPagesLeftAreKept();
    void pageTurnedBackGivesTheViewportNoNewImages();
};

void TestPanelPicture::showsEveryChange_data()
{
    QTest::addColumn<Change>("change");
    QTest::newRow("a shape added") << Added;
    QTest::newRow("a point appended far beyond the view") << PointAppendedFarAway;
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

void TestPanelPicture::wholeSceneReportShowsShapesTradingALook_data()
{
    QTest::addColumn<Traded>("traded");
    QTest::newRow("pen colours") << Traded::PenColour;
    QTest::newRow("pen widths") << Traded::PenWidth;
    QTest::newRow("stacking values") << Traded::Stacking;
    QTest::newRow("translations") << Traded::Translation;
}

void TestPanelPicture::wholeSceneReportShowsShapesTradingALook()
{
    QFETCH(Traded, traded);
    PanelHost host;
    QVERIFY(host.exposed);
    fillPages(host);
    // Two crossing strokes of two points each, apart in every look they may trade.
    LogicalShape *first = shownShape(host, "s0");
    LogicalShape *second = shownShape(host, "s3");
    first->setPenColor(Qt::red);
    first->setPenWidth(9);
    first->setPos(120, 0);
    const QImage before = repainted(host.panel);

    trade(first, second, traded);
    host.scene()->update();
    QVERIFY2(repainted(host.panel) != before || differingFromFresh(host) != 0,
             "the trade shows nowhere: the row tests nothing");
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

void TestPanelPicture::shapesAddedInBulkAreDrawnOnce_data()
{
    QTest::addColumn<int>("batch");
    QTest::newRow("in batches, the event loop turning between") << 100;
    QTest::newRow("all in one turn") << 2000;
}

void TestPanelPicture::shapesAddedInBulkAreDrawnOnce()
{
    QFETCH(int, batch);
    PanelHost host;
    QVERIFY(host.exposed);
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 800, 600));
    host.panel->setPage(page1);
    repainted(host.panel);

    // As a fetched board comes in: strokes of a grid, many overlapping, each in its place.
    int paints = 0;
    const int count = 2000;
    for (int i = 0; i < count; ++i) {
        host.panel->onShapeAdded("peer", gridStroke(QStringLiteral("b%1").arg(i), i, &paints), true);
        if ((i + 1) % batch == 0)
            QApplication::processEvents();
    }
    QVERIFY(settleEventLoop());
    QVERIFY2(paints >= count && paints <= 2 * count, qPrintable(QString::number(paints)));
    QCOMPARE(differingFromFresh(host), 0);
}

void TestPanelPicture::shapesJoinedOutOfSightAreNoChange()
{
    PanelHost host;
    QVERIFY(host.exposed);
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 800, 600));
    host.panel->setPage(page1);
    repainted(host.panel);

    int paints = 0;
    auto *hidden = gridStroke("hidden", 0, &paints);
    hidden->setVisible(false);
    host.panel->onShapeAdded("peer", hidden, true);
    auto *beyond = gridStroke("beyond", 1, &paints);
    beyond->setPos(5000, 5000);
    host.panel->onShapeAdded("peer", beyond, true);
    host.panel->onShapeAdded("peer", gridStroke("seen", 2, &paints), true);
    const QImage shown = repainted(host.panel);
    QCOMPARE(paints, 1);

    // A report of the whole scene finds nothing the picture lacks.
    paints = 0;
    host.scene()->update();
    QCOMPARE(repainted(host.panel), shown);
    QCOMPARE(paints, 0);
}

void TestPanelPicture::changesWhileDrawingOverTurnsShow_data()
{
    QTest::addColumn<Road>("road");
    QTest::addColumn<Meanwhile>("meanwhile");
    // Turns of the event loop before the change; the work takes five or six.
    QTest::addColumn<int>("turns");
    for (const auto &[road, roadName] :
         {std::pair {Road::Redrawn, "drawn anew"}, std::pair {Road::Joined, "joining"}}) {
        const QString name = QStringLiteral("page %1, ").arg(roadName);
        QTest::newRow(qPrintable(name + "the peer erased")) << road << Meanwhile::PeerErased << 2;
        QTest::newRow(qPrintable(name + "a local stroke")) << road << Meanwhile::LocalStroke << 2;
        QTest::newRow(qPrintable(name + "a shape moved")) << road << Meanwhile::ShapeMoved << 2;
        QTest::newRow(qPrintable(name + "more shapes joined")) << road << Meanwhile::MoreJoined << 2;
        QTest::newRow(qPrintable(name + "a shape joined below others")) << road << Meanwhile::JoinedBelow << 2;
        QTest::newRow(qPrintable(name + "another page shown")) << road << Meanwhile::OtherPageShown << 2;
        QTest::newRow(qPrintable(name + "the peer replaced a shape not drawn yet"))
            << road << Meanwhile::PeerReplacedAhead << 2;
        // In every gap between two turns, the last one included.
        for (int turns = 1; turns <= 12; ++turns) {
            QTest::newRow(qPrintable(name + QStringLiteral("the peer replaced a shape after %1 turns").arg(turns)))
                << road << Meanwhile::PeerReplaced << turns;
            QTest::newRow(qPrintable(name + QStringLiteral("an erased shape returned after %1 turns").arg(turns)))
                << road << Meanwhile::ErasedReturned << turns;
        }
    }
}

void TestPanelPicture::changesWhileDrawingOverTurnsShow()
{
    QFETCH(Road, road);
    QFETCH(Meanwhile, meanwhile);
    QFETCH(int, turns);
    PanelHost host;
    QVERIFY(host.exposed);
    fillPages(host);
    QStringList erased {"s5"};
    if (meanwhile == Meanwhile::ErasedReturned)
        host.panel->onShapeErased("peer", page1, erased);
    // Every 30th stroke takes longer to paint than the panel's share of a
    // turn of the event loop: the panel draws up to the next of them in each
    // turn, five turns for the page however busy the machine is.
    int paints = 0;
    int slowMs = 0;
    const int count = 150;
    const auto addStrokes = [&](int from) {
        for (int i = from; i < from + count; ++i) {
            const int *paintMs = (i + 1) % 30 == 0 ? &slowMs : nullptr;
            host.panel->onShapeAdded("peer", gridStroke(QStringLiteral("w%1").arg(i), i, &paints, paintMs), true);
        }
    };
    if (road == Road::Redrawn) {
        addStrokes(0);
        repainted(host.panel);
        slowMs = 31;
        host.panel->QGraphicsView::scale(1.01, 1.01);
        host.panel->viewport()->update();
    } else {
        repainted(host.panel);
        slowMs = 31;
        addStrokes(0);
    }
    // The turns count from the first that drew a slow stroke: on a busy
    // machine, those before may not get past the quick strokes below them.
    paints = 0;
    const QDeadlineTimer deadline(10 * 1000);
    while (paints == 0 && !deadline.hasExpired())
        QApplication::processEvents();
    QVERIFY2(paints > 0 && paints < count, "the panel is not drawing over turns: the row tests nothing");
    for (int turn = 1; turn < turns; ++turn)
        QApplication::processEvents();

    switch (meanwhile) {
    case Meanwhile::PeerErased: {
        QStringList ids {"w3", "w140", "s5"};
        host.panel->onShapeErased("peer", page1, ids);
        break;
    }
    case Meanwhile::LocalStroke:
        host.stroke({30, 40}, {700, 500});
        break;
    case Meanwhile::ShapeMoved:
        host.scene()->transformShapes({shownShape(host, "w7"), shownShape(host, "w145")}, page1,
                                      QTransform::fromTranslate(60, 200), false);
        break;
    case Meanwhile::MoreJoined:
        addStrokes(count);
        break;
    case Meanwhile::JoinedBelow: {
        // A stored shape keeps its place in the stack, under strokes drawn after it.
        LogicalShape *below = makeStroke("j1", page1, {{20, 300}, {780, 320}});
        below->setPenWidth(10);
        below->calculateKeyPoints();
        below->setPenColor(Qt::red);
        below->setZValue(2);
        host.panel->onShapeAdded("peer", below, true);
        break;
    }
    case Meanwhile::OtherPageShown:
        host.panel->setPage(page2);
        break;
    case Meanwhile::PeerReplacedAhead:
        host.panel->onShapeAdded("peer", makeStroke("w140", page1, {{50, 300}, {400, 320}}), true);
        break;
    case Meanwhile::PeerReplaced:
        // A stroke drawn in the first turn, the peer's newer record of it elsewhere.
        host.panel->onShapeAdded("peer", makeStroke("w0", page1, {{50, 300}, {400, 320}}), true);
        break;
    case Meanwhile::ErasedReturned:
        // As a fetched board brings it back: the copy kept for an undo goes.
        host.panel->onShapeAdded("peer", makeStroke("s5", page1, {{290, 60}, {300, 500}}), true);
        break;
    }
    QVERIFY(settleEventLoop());
    slowMs = 0;
    QCOMPARE(differingFromFresh(host), 0);
}

void TestPanelPicture::redrawEndsWhenSetUpTakesTheTurn()
{
    PanelHost host;
    QVERIFY(host.exposed);
    fillPages(host);
    auto *beyond = new SlowToPlace(5000, 5000, 10, 10);
    // Below the strokes, so asked before any of them.
    beyond->setZValue(-1);
    host.scene()->addItem(beyond);
    repainted(host.panel);

    beyond->slow = true;
    host.panel->QGraphicsView::scale(1.01, 1.01);
    host.panel->viewport()->update();
    QVERIFY2(settleEventLoop(20 * 1000), "the page is never drawn anew");
    beyond->slow = false;
    QCOMPARE(differingFromFresh(host), 0);
}

void TestPanelPicture::redrawTellsANewItemFromOneGone()
{
    // The allocator may give a new item the place of one deleted mid-redraw.
    PictureRedraw redraw(QRegion(0, 0, 100, 100), 1, std::nullopt);
    alignas(QGraphicsRectItem) unsigned char place[sizeof(QGraphicsRectItem)];
    auto *gone = new (place) QGraphicsRectItem(10, 10, 20, 20);
    redraw.markDrawn(gone);
    QVERIFY(redraw.isDrawn(gone));
    gone->~QGraphicsRectItem();

    auto *fresh = new (place) QGraphicsRectItem(50, 50, 20, 20);
    QVERIFY(!redraw.isDrawn(fresh));
    fresh->~QGraphicsRectItem();
}

void TestPanelPicture::redrawGoesThroughEachItemOnce()
{
    PanelHost host;
    QVERIFY(host.exposed);
    fillPages(host);
    // Beyond the view and below the strokes: every walk through the items
    // from the lowest asks each of them where it lies, and draws none.
    int asked = 0;
    const int beyondCount = 100;
    for (int i = 0; i < beyondCount; ++i) {
        auto *beyond = new PlaceCounted(5000 + 20 * i, 5000, &asked);
        beyond->setZValue(-1);
        host.scene()->addItem(beyond);
    }
    // Every 30th stroke outlasts the panel's share of a turn: the page is
    // drawn anew over at least five turns.
    int paints = 0;
    const int slowMs = 31;
    for (int i = 0; i < 150; ++i) {
        const int *paintMs = (i + 1) % 30 == 0 ? &slowMs : nullptr;
        host.scene()->addShape(gridStroke(QStringLiteral("w%1").arg(i), i, &paints, paintMs), false);
    }
    repainted(host.panel);

    asked = 0;
    paints = 0;
    host.panel->QGraphicsView::scale(1.01, 1.01);
    host.panel->viewport()->update();
    // The turns that drew, from the first.
    const QDeadlineTimer deadline(20 * 1000);
    while (paints == 0 && !deadline.hasExpired())
        QApplication::processEvents();
    int turns = 1;
    for (int painted = paints; !deadline.hasExpired(); painted = paints) {
        QApplication::processEvents();
        if (paints == painted)
            break;
        ++turns;
    }
    QVERIFY(settleEventLoop());
    QVERIFY2(turns >= 5, qPrintable(QStringLiteral("%1 turns: the row tests nothing").arg(turns)));
    QVERIFY2(
        asked <= 2 * beyondCount,
        qPrintable(QStringLiteral("%1 items asked %2 times over %3 turns").arg(beyondCount).arg(asked).arg(turns)));
    QCOMPARE(differingFromFresh(host), 0);
}

void TestPanelPicture::inkIsCountedOnceThePageIsDrawn()
{
    PanelHost host;
    QVERIFY(host.exposed);
    fillPages(host);
    repainted(host.panel);
    const int inkBefore = inkWithin(host.panel, host.panel->viewport()->rect());
    // Every 30th stroke outlasts the panel's share of a turn: the page is
    // joined over several turns, and a look after one turn misses part of it.
    int paints = 0;
    const int slowMs = 31;
    for (int i = 0; i < 150; ++i) {
        const int *paintMs = (i + 1) % 30 == 0 ? &slowMs : nullptr;
        CountedStroke *stroke = gridStroke(QStringLiteral("w%1").arg(i), i, &paints, paintMs);
        stroke->setPenWidth(3);
        stroke->setPenColor(Qt::black);
        host.panel->onShapeAdded("peer", stroke, true);
    }
    const QRect whole = host.panel->viewport()->rect();
    const int ink = inkWithin(host.panel, whole);
    QVERIFY2(ink > inkBefore, qPrintable(QStringLiteral("%1 against %2").arg(ink).arg(inkBefore)));
    QCOMPARE(inkWithin(host.panel, whole), ink);
}

void TestPanelPicture::peerPointsLeaveThePictureAlone_data()
{
    QTest::addColumn<PeerMotion>("motion");
    // Points handled in each turn of the event loop: a batch of the peer's commands brings several.
    QTest::addColumn<int>("pointsPerTurn");
    QTest::newRow("a stroke and its pointer, a point a turn") << PeerMotion::StrokeAndPointer << 1;
    QTest::newRow("a stroke and its pointer, points in batches") << PeerMotion::StrokeAndPointer << 5;
    QTest::newRow("the pointer alone, a point a turn") << PeerMotion::Pointer << 1;
    QTest::newRow("the pointer alone, points in batches") << PeerMotion::Pointer << 5;
}

void TestPanelPicture::peerPointsLeaveThePictureAlone()
{
    // A point of the peer's that changed the picture would have a GL viewport
    // take the whole picture as a new texture: megabytes for each point.
    QFETCH(PeerMotion, motion);
    QFETCH(int, pointsPerTurn);
    PanelHost host;
    QVERIFY(host.exposed);
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 800, 600));
    host.panel->setPage(page1);
    int paints = 0;
    for (int i = 0; i < 200; ++i)
        host.scene()->addShape(gridStroke(QStringLiteral("c%1").arg(i), i, &paints), false);
    repainted(host.panel);

    // Across the rows of the grid, down and to the right.
    const auto pointAt = [](int k) {
        return PointData("r1", k, 0.05f + 0.03f * k, 0.05f + 0.012f * k, 1);
    };
    const bool drawing = motion == PeerMotion::StrokeAndPointer;
    paints = 0;
    if (drawing)
        host.panel->onShapeAdded("peer", peerStrokeStart("r1", pointAt(0)), false);
    const int points = 30;
    for (int k = 1; k < points; ++k) {
        PointData point = pointAt(k);
        QPointF at(point.x(), point.y());
        if (drawing)
            host.panel->onDrawingMove("peer", page1, point);
        host.panel->onLaserPointerMove(QString(), at, Qt::blue, false);
        if (k % pointsPerTurn == 0)
            QApplication::processEvents();
    }
    QVERIFY(!repainted(host.panel).isNull());
    QCOMPARE(paints, 0);
    QCOMPARE(differingFromFresh(host), 0);

    // The ended stroke goes onto the picture as it is.
    paints = 0;
    PointData last = pointAt(points);
    if (drawing)
        host.panel->onDrawingEnd("peer", page1, points + 1, last);
    QVERIFY(!repainted(host.panel).isNull());
    QCOMPARE(paints, 0);
    QCOMPARE(differingFromFresh(host), 0);
}

void TestPanelPicture::endedStrokeGivesTheViewportNewImagesAroundItOnly_data()
{
    QTest::addColumn<bool>("peers");
    QTest::newRow("the peer's stroke") << true;
    QTest::newRow("a local stroke") << false;
}

void TestPanelPicture::endedStrokeGivesTheViewportNewImagesAroundItOnly()
{
    // A texture of the whole view for each stroke: megabytes the allocator
    // may never get back, stroke after stroke.
    QFETCH(bool, peers);
    PanelHost host;
    QVERIFY(host.exposed);
    fillPages(host);
    QSet<qint64> given;
    QVERIFY(newImagePixels(host.panel, &given) > 0);
    QCOMPARE(newImagePixels(host.panel, &given), 0);

    // Short, over the crossing strokes, near the top left corner.
    if (peers) {
        host.panel->onShapeAdded("peer", peerStrokeStart("r1", PointData("r1", 0, 0.1f, 0.1f, 1)), false);
        PointData middle("r1", 1, 0.15f, 0.12f, 1);
        host.panel->onDrawingMove("peer", page1, middle);
        PointData last("r1", 2, 0.2f, 0.11f, 1);
        host.panel->onDrawingEnd("peer", page1, 3, last);
    } else {
        host.stroke({80, 60}, {160, 70});
    }
    const qint64 pixels = newImagePixels(host.panel, &given);
    const qint64 tilePixels = PictureTiles::kTilePx * PictureTiles::kTilePx;
    QVERIFY2(pixels > 0 && pixels <= 4 * tilePixels, qPrintable(QString::number(pixels)));
    QCOMPARE(differingFromFresh(host), 0);
}

void TestPanelPicture::strokeEndedWhileDrawingOverTurnsShows_data()
{
    QTest::addColumn<StrokeEnd>("end");
    // Turns of the event loop the page is drawn anew before the stroke ends; the work takes six or seven.
    QTest::addColumn<int>("turns");
    for (int turns = 1; turns <= 4; ++turns) {
        QTest::newRow(qPrintable(QStringLiteral("the peer's stroke, after %1 turns").arg(turns)))
            << StrokeEnd::PeerEnds << turns;
        QTest::newRow(qPrintable(QStringLiteral("the stroke of a peer gone, after %1 turns").arg(turns)))
            << StrokeEnd::PeerGone << turns;
        QTest::newRow(qPrintable(QStringLiteral("a local stroke, after %1 turns").arg(turns)))
            << StrokeEnd::LocalRelease << turns;
    }
}

void TestPanelPicture::strokeEndedWhileDrawingOverTurnsShows()
{
    QFETCH(StrokeEnd, end);
    QFETCH(int, turns);
    const bool peers = end != StrokeEnd::LocalRelease;
    PanelHost host;
    QVERIFY(host.exposed);
    fillPages(host);
    // Right under the stroke, a shape that takes longer to paint than the
    // panel's share of a turn: the first turn of the page drawn anew ends
    // just past the stroke, before anything above it. Every 30th shape above
    // takes as long: the page is drawn anew over six turns or more.
    int paints = 0;
    int slowMs = 0;
    host.scene()->addShape(gridStroke(QStringLiteral("under"), 200, &paints, &slowMs), false);
    // A red stroke across the page, under the shapes that come while it is
    // drawn: where they cross, they lie above it.
    if (peers) {
        LogicalShape *start = peerStrokeStart("r1", PointData("r1", 0, 0.05f, 0.1f, 1));
        start->setPenColor(Qt::red);
        host.panel->onShapeAdded("peer", start, false);
        PointData middle("r1", 1, 0.5f, 0.3f, 1);
        host.panel->onDrawingMove("peer", page1, middle);
    } else {
        host.panel->setPenColor(Qt::red);
        host.press({40, 60});
        host.move({400, 180});
    }
    addGridStrokes(host, &paints, &slowMs);
    repainted(host.panel);
    QVERIFY2(drawAnewOverTurns(host, &paints, &slowMs), "the panel is not drawing over turns: the row tests nothing");
    for (int turn = 1; turn < turns; ++turn)
        QApplication::processEvents();

    // Its last point within the room it kept to grow in: it ends without
    // changing its extent on the way.
    switch (end) {
    case StrokeEnd::PeerEnds: {
        PointData last("r1", 2, 0.7f, 0.33f, 1);
        host.panel->onDrawingEnd("peer", page1, 3, last);
        break;
    }
    case StrokeEnd::PeerGone:
        host.panel->onPeerGone();
        break;
    case StrokeEnd::LocalRelease:
        host.release({560, 200});
        break;
    }
    QVERIFY(settleEventLoop());
    slowMs = 0;
    QCOMPARE(differingFromFresh(host), 0);
    // The picture shows the page as it lies: a report of the whole scene draws nothing again.
    paints = 0;
    host.scene()->update();
    QVERIFY(!repainted(host.panel).isNull());
    QCOMPARE(paints, 0);
}

void TestPanelPicture::strokeGrownIntoASmallRedrawShows_data()
{
    QTest::addColumn<bool>("peers");
    QTest::addColumn<ShapeType>("type");
    QTest::addColumn<SmallRedraw>("redraw");
    // Turns of the event loop the area is drawn anew before the stroke ends; the work takes eight or more.
    QTest::addColumn<int>("turns");
    for (const auto &[peers, whose] : {std::pair {true, "the peer's"}, std::pair {false, "a local"}}) {
        for (const auto &[type, tool] :
             {std::pair {ShapeTypeHandWriting, "pen"}, std::pair {ShapeTypeHighLighter, "highlighter"}}) {
            for (const auto &[redraw, after] : {std::pair {SmallRedraw::PeerErased, "a small erase"},
                                                std::pair {SmallRedraw::PeerUndidErase, "an undo along a band"}}) {
                for (int turns = 1; turns <= 4; ++turns) {
                    QTest::newRow(qPrintable(
                        QStringLiteral("%1 %2 stroke, after %3, %4 turns in").arg(whose, tool, after).arg(turns)))
                        << peers << type << redraw << turns;
                }
            }
        }
    }
}

void TestPanelPicture::strokeGrownIntoASmallRedrawShows()
{
    QFETCH(bool, peers);
    QFETCH(ShapeType, type);
    QFETCH(SmallRedraw, redraw);
    QFETCH(int, turns);
    PanelHost host;
    QVERIFY(host.exposed);
    fillPages(host);
    // A band across the page, and a short stroke over part of it, under a row
    // of shapes that each take longer to paint than the panel's share of a
    // turn: the area of either is drawn anew a shape a turn.
    LogicalShape *band = makeStroke("band", page1, {{20, 435}, {780, 440}});
    band->setPenColor(Qt::blue);
    host.scene()->addShape(band, false);
    host.scene()->addShape(makeStroke("short", page1, {{300, 425}, {560, 445}}), false);
    QStringList bandIds {"band"};
    if (redraw == SmallRedraw::PeerUndidErase)
        host.panel->onShapeErased("peer", page1, bandIds);
    int paints = 0;
    int slowMs = 0;
    for (int i = 300; i < 320; ++i)
        host.scene()->addShape(gridStroke(QStringLiteral("w%1").arg(i), i, &paints, &slowMs), false);
    // A stroke above them all, far from the band as it starts.
    if (peers) {
        host.panel->onShapeAdded("peer", peerStrokeStart("r1", PointData("r1", 0, 0.08f, 0.13f, 1), type), false);
        PointData next("r1", 1, 0.25f, 0.2f, 1);
        host.panel->onDrawingMove("peer", page1, next);
    } else {
        host.panel->setPenStatus(DrawingPenStatus(type));
        host.press({60, 80});
        host.move({200, 120});
    }
    repainted(host.panel);

    slowMs = 31;
    paints = 0;
    if (redraw == SmallRedraw::PeerErased) {
        QStringList ids {"short"};
        host.panel->onShapeErased("peer", page1, ids);
    } else {
        host.panel->onShapeRevert("peer", page1, bandIds);
    }
    const QDeadlineTimer deadline(10 * 1000);
    while (paints == 0 && !deadline.hasExpired())
        QApplication::processEvents();
    // Into the area, and on to its end there.
    if (peers) {
        PointData inside("r1", 2, 0.6f, 0.727f, 1);
        host.panel->onDrawingMove("peer", page1, inside);
    } else {
        host.move({480, 436});
    }
    for (int turn = 1; turn < turns; ++turn)
        QApplication::processEvents();
    QVERIFY2(
        paints > 0 && paints < 8,
        qPrintable(
            QStringLiteral("%1 shapes drawn: the area is not drawn over turns, the row tests nothing").arg(paints)));
    if (peers) {
        PointData last("r1", 3, 0.65f, 0.73f, 1);
        host.panel->onDrawingEnd("peer", page1, 4, last);
    } else {
        host.release({520, 438});
    }
    QVERIFY(settleEventLoop());
    slowMs = 0;
    QCOMPARE(differingFromFresh(host), 0);
}

void TestPanelPicture::strokeOfAPeerGoneSettlesWhereItBegan()
{
    PanelHost host;
    QVERIFY(host.exposed);
    fillPages(host);
    // The peer's stroke, whose end never comes, and a stroke drawn across it since.
    host.panel->onShapeAdded("peer", peerStrokeStart("r1", PointData("r1", 0, 0.05f, 0.5f, 1)), false);
    PointData middle("r1", 1, 0.95f, 0.5f, 1);
    host.panel->onDrawingMove("peer", page1, middle);
    host.panel->setPenColor(Qt::red);
    host.panel->setPenWidth(6);
    host.stroke({400, 100}, {400, 500});
    QVERIFY2(differingFromFresh(host) > 0, "the live stroke lies above the later one nowhere: the test tests nothing");

    host.panel->onPeerGone();
    QCOMPARE(differingFromFresh(host), 0);
}

void TestPanelPicture::peerShapeForAPageNotShownLiesOnTop_data()
{
    QTest::addColumn<PeerArrival>("arrival");
    QTest::newRow("a whole shape") << PeerArrival::WholeShape;
    QTest::newRow("a stroke being drawn") << PeerArrival::StrokeBeingDrawn;
}

void TestPanelPicture::peerShapeForAPageNotShownLiesOnTop()
{
    QFETCH(PeerArrival, arrival);
    PanelHost host;
    QVERIFY(host.exposed);
    // A page drawn on while it was shown, its strokes stacked as they came.
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 800, 600));
    host.panel->setPage(page2);
    for (int i = 0; i < 12; ++i) {
        host.scene()->addShape(
            makeStroke(QStringLiteral("t%1").arg(i), page2, {{700.0 - 40 * i, 80}, {100.0 + 30 * i, 550}}), false);
    }
    host.panel->setPage(page1);

    // A red stroke across them all, from the peer, while another page is shown.
    const bool live = arrival == PeerArrival::StrokeBeingDrawn;
    LogicalShape *red = live ? peerStrokeStart("r1", PointData("r1", 0, 0.05f, 0.5f, 1))
                             : makeStroke("r1", page2, {{0.05, 0.5}, {0.95, 0.52}});
    red->setPageId(page2);
    red->setPenColor(Qt::red);
    red->setPenWidth(6);
    host.panel->onShapeAdded("peer", red, false);
    if (live) {
        PointData middle("r1", 1, 0.5f, 0.52f, 1);
        host.panel->onDrawingMove("peer", page2, middle);
    }

    // Shown, it lies above them, as had it come while its page was shown,
    // both on the screen and in the scene.
    host.panel->setPage(page2);
    QCOMPARE(differingFromFresh(host), 0);
    QCOMPARE(topShape(host.scene()), red);
    if (live) {
        PointData last("r1", 2, 0.95f, 0.5f, 1);
        host.panel->onDrawingEnd("peer", page2, 3, last);
        QCOMPARE(differingFromFresh(host), 0);
        QCOMPARE(topShape(host.scene()), red);
    }
    // What is drawn next lies above it.
    host.panel->setPenStatus(DrawingPenStatus(ShapeTypeLines));
    host.stroke({400, 100}, {410, 500});
    QVERIFY(topShape(host.scene()) != red);
    QVERIFY(topShape(host.scene())->zValue() > red->zValue());
}

void TestPanelPicture::pageTurnedBackShowsAsItLies_data()
{
    QTest::addColumn<WhileAway>("away");
    // Whether the pages lie on pictures; without, the scene's background
    // shows, and the view may change size alone.
    QTest::addColumn<bool>("pictures");
    // Whether the page comes back from the picture kept of it, drawing no shape.
    QTest::addColumn<bool>("fromKept");
    QTest::newRow("nothing changed") << WhileAway::Nothing << true << true;
    QTest::newRow("nothing changed, no pictures") << WhileAway::Nothing << false << true;
    QTest::newRow("another picture under it") << WhileAway::OtherPicture << true << false;
    QTest::newRow("a picture of another size") << WhileAway::PictureOfAnotherSize << true << false;
    QTest::newRow("a taller view") << WhileAway::TallerView << false << false;
    QTest::newRow("zoomed") << WhileAway::Zoomed << true << false;
    QTest::newRow("the peer drew on it") << WhileAway::PeerDrew << true << false;
    QTest::newRow("the peer erased on it") << WhileAway::PeerErased << true << false;
    QTest::newRow("a shape of it moved") << WhileAway::ShapeMoved << true << false;
    QTest::newRow("a shape of it restyled") << WhileAway::ShapeRestyled << true << false;
    QTest::newRow("every page cleared") << WhileAway::ClearedEverywhere << true << false;
    QTest::newRow("the scene's background") << WhileAway::SceneBackground << false << false;
    QTest::newRow("a shape moved in the turn it was left") << WhileAway::MovedAsItIsLeft << true << false;
    QTest::newRow("left before it was drawn whole") << WhileAway::LeftHalfDrawn << true << false;
    QTest::newRow("a shape joined as it came back") << WhileAway::JoinedAsItComesBack << true << true;
    QTest::newRow("a screen of twice the pixel ratio") << WhileAway::PixelRatioDoubled << false << false;
}

void TestPanelPicture::pageTurnedBackShowsAsItLies()
{
    QFETCH(WhileAway, away);
    QFETCH(bool, pictures);
    QFETCH(bool, fromKept);
    PanelHost host;
    QVERIFY(host.exposed);
    const auto pictureOf = [&](const QString &pageId) {
        return pictures ? pagePicture(pageId) : QImage();
    };
    if (away == WhileAway::TallerView)
        host.panel->resize(800, 500);
    RatioViewport *viewport = nullptr;
    if (away == WhileAway::PixelRatioDoubled) {
        viewport = new RatioViewport;
        host.panel->setViewport(viewport);
    }
    showPage(host, page1, pictureOf(page1));
    fillPages(host);
    int paints = 0;
    int slowMs = 0;
    addGridStrokes(host, &paints, &slowMs);
    const QImage before = repainted(host.panel);

    if (away == WhileAway::LeftHalfDrawn) {
        QVERIFY2(drawAnewOverTurns(host, &paints, &slowMs),
                 "the panel is not drawing over turns: the row tests nothing");
    } else if (away == WhileAway::MovedAsItIsLeft) {
        host.scene()->transformShapes({shapeOf(host, page1, "s3")}, page1, QTransform::fromTranslate(90, 40), false);
    }
    showPage(host, page2, pictureOf(page2));
    QVERIFY(!repainted(host.panel).isNull());
    slowMs = 0;

    QImage picture = pictureOf(page1);
    switch (away) {
    case WhileAway::OtherPicture:
        picture.fill(QColor(200, 255, 200));
        break;
    case WhileAway::PictureOfAnotherSize:
        picture = pagePicture(page1, QSize(600, 450));
        break;
    case WhileAway::TallerView:
        host.panel->resize(800, 600);
        break;
    case WhileAway::Zoomed:
        host.panel->scale(1.5f, 1.5f);
        break;
    case WhileAway::PeerDrew:
        host.panel->onShapeAdded("peer", makeStroke("n1", page1, {{60, 560}, {760, 40}}), true);
        break;
    case WhileAway::PeerErased: {
        QStringList ids {"s2", "w40"};
        host.panel->onShapeErased("peer", page1, ids);
        break;
    }
    case WhileAway::ShapeMoved:
        host.scene()->transformShapes({shapeOf(host, page1, "s3")}, page1, QTransform::fromTranslate(90, 40), false);
        break;
    case WhileAway::ShapeRestyled:
        shapeOf(host, page1, "s3")->setPenColor(Qt::red);
        break;
    case WhileAway::ClearedEverywhere:
        host.panel->clearAllShapes();
        break;
    case WhileAway::SceneBackground:
        host.scene()->setBackgroundBrush(QColor(255, 240, 200));
        break;
    case WhileAway::PixelRatioDoubled:
        viewport->ratio = 2;
        host.panel->resize(400, 300);
        host.panel->resetController();
        break;
    case WhileAway::Nothing:
    case WhileAway::MovedAsItIsLeft:
    case WhileAway::LeftHalfDrawn:
    case WhileAway::JoinedAsItComesBack:
        break;
    }
    paints = 0;
    showPage(host, page1, picture);
    if (away == WhileAway::JoinedAsItComesBack)
        host.panel->onShapeAdded("peer", makeStroke("n1", page1, {{60, 560}, {760, 40}}), true);
    const QImage after = repainted(host.panel);
    if (fromKept)
        QCOMPARE(paints, 0);
    QCOMPARE(differingFromFresh(host), 0);
    if (away != WhileAway::Nothing)
        QVERIFY2(after != before, "the change shows nowhere: the row tests nothing");
}

void TestPanelPicture::picturesOfTheLastPagesLeftAreKept()
{
    // Each page kept costs a picture of the view: a few are.
    PanelHost host;
    QVERIFY(host.exposed);
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 800, 600));
    int paints = 0;
    const QStringList pages {"k1", "k2", "k3", "k4", "k5"};
    for (const QString &pageId : pages) {
        for (int i = 0; i < 20; ++i) {
            CountedStroke *stroke = gridStroke(QStringLiteral("%1-%2").arg(pageId).arg(i), i, &paints);
            stroke->setPageId(pageId);
            host.scene()->addShape(stroke, false);
        }
    }
    for (const QString &pageId : pages) {
        showPage(host, pageId, pagePicture(pageId));
        QVERIFY(!repainted(host.panel).isNull());
    }
    // Back through the pages left last, then to the one left before them.
    for (int at = pages.size() - 2; at >= 0; --at) {
        paints = 0;
        showPage(host, pages.at(at), pagePicture(pages.at(at)));
        QVERIFY(!repainted(host.panel).isNull());
        const bool kept = at >= pages.size() - 4;
        QVERIFY2(kept ? paints == 0 : paints > 0,
                 qPrintable(QStringLiteral("page %1: %2 shapes drawn").arg(pages.at(at)).arg(paints)));
    }
    QCOMPARE(differingFromFresh(host), 0);
}

void TestPanelPicture::pageTurnedBackGivesTheViewportNoNewImages()
{
    // A GL viewport takes each new image as a new texture: a page's worth,
    // which it already holds for a page shown lately.
    PanelHost host;
    QVERIFY(host.exposed);
    showPage(host, page1, pagePicture(page1));
    fillPages(host);
    QSet<qint64> given;
    QVERIFY(newImagePixels(host.panel, &given) > 0);
    showPage(host, page2, pagePicture(page2));
    QVERIFY(newImagePixels(host.panel, &given) > 0);

    showPage(host, page1, pagePicture(page1));
    QCOMPARE(newImagePixels(host.panel, &given), 0);
    QCOMPARE(differingFromFresh(host), 0);
}

QTEST_MAIN(TestPanelPicture)
#include "tst_panelpicture.moc"
