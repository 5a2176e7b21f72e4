#include "drawscene.h"
#include "panelhost.h"
#include "scenerecorder.h"
#include "shapefactory.h"
#include "textedit.h"
#include "undostack.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>
#include <nyDraw/shapepropertyid.h>

#include <QGraphicsLineItem>
#include <QPainter>
#include <QSignalSpy>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QtTest>

#include <memory>

namespace {

const QString page1 = QStringLiteral("p1");

enum Setup { NoRectangle, Background, Explicit };

} // namespace

class TestDrawPanel : public QObject
{
    Q_OBJECT
private slots:
    void pointsLeaveNormalised_data();
    void pointsLeaveNormalised();
    void resizesScaleTheView();
    void resizeToNothingKeepsTheScale_data();
    void resizeToNothingKeepsTheScale();
    void tabletAndTouchLandInScene_data();
    void tabletAndTouchLandInScene();
    void backgroundImage_data();
    void backgroundImage();
    void newBackgroundOfTheSameSizeIsPainted();
    void zeroSizedRectangleIgnored();
    void cursorPerTool();
    void resetPages_data();
    void resetPages();
    void moveAndTextPayloads();
    void pressOutsideEndsTextInput();
    void eraseAndRevertSignals();
    void erasedStrokeComesBackOnAResizedPicture();
    void emptyTransformGivesNoPayload();
    void pageByRecordTakesTheShapes();
    void callsBeforeTheFirstPage();
    void signatureTexts_data();
    void signatureTexts();
    void graphControllerDrivesTheView();
    void pictureMatchesAFreshRender();
    void paintingChangesNoText();
    void flatItemsArePainted();
};

void TestDrawPanel::pointsLeaveNormalised_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QPointF>("local");
    QTest::addColumn<QString>("sent");

    QTest::newRow("no rectangle: the scene's (0, 0, 1, 1)")
        << int(NoRectangle) << QRectF() << QPointF(300, 200) << "300,200";
    QTest::newRow("background 1280 x 720")
        << int(Background) << QRectF(0, 0, 1280, 720) << QPointF(640, 360) << "0.5,0.5";
    QTest::newRow("explicit 1000 x 500") << int(Explicit) << QRectF(0, 0, 1000, 500) << QPointF(250, 125)
                                         << "0.25,0.25";
    QTest::newRow("explicit with an offset")
        << int(Explicit) << QRectF(100, 100, 200, 200) << QPointF(150, 200) << "0.25,0.5";
}

void TestDrawPanel::pointsLeaveNormalised()
{
    QFETCH(int, setup);
    QFETCH(QRectF, rect);
    QFETCH(QPointF, local);
    QFETCH(QString, sent);

    PanelHost host;
    if (setup == Background) {
        QImage image(int(rect.width()), int(rect.height()), QImage::Format_RGB32);
        image.fill(Qt::white);
        host.panel->setBackgroundImage(image, 0, 0);
        QCOMPARE(host.panel->size(), rect.size().toSize());
    } else if (setup == Explicit) {
        host.panel->setNormalizeCoordinate(rect);
    }
    QCOMPARE(host.panel->getNormalizeCoordinate(), setup == NoRectangle ? QRectF(0, 0, 1, 1) : rect);
    host.panel->setPage(page1);
    host.press(local);
    host.release(local + QPointF(40, 0));
    const QStringList lines = host.take();
    QCOMPARE(lines.value(0), "started " + sent);

    // What goes out normalised comes back in place through the panel's rectangle.
    LogicalShape *shape = host.scene()->currentShape();
    const QByteArray record = host.panel->shapeNormalizedDataById(shape->id(), page1);
    QVERIFY(!record.isEmpty());
    const std::unique_ptr<LogicalShape> back(
        ShapeDataConverter::fromByteArray(record, host.panel->getNormalizeCoordinate()));
    QVERIFY(back);
    QCOMPARE(back->pointCount(), shape->pointCount());
    for (int i = 0; i < shape->pointCount(); ++i) {
        QVERIFY(qAbs(back->pointList().at(i).x() - shape->pointList().at(i).x()) < 1e-3);
        QVERIFY(qAbs(back->pointList().at(i).y() - shape->pointList().at(i).y()) < 1e-3);
    }
    if (setup != NoRectangle) {
        const PointData first
            = std::unique_ptr<LogicalShape>(ShapeDataConverter::fromByteArray(record, QRectF()))->pointList().first();
        QCOMPARE(QStringLiteral("%1,%2").arg(first.x()).arg(first.y()), sent);
    }
}

void TestDrawPanel::resizesScaleTheView()
{
    PanelHost host;
    // The set-up's resize was the first: nothing scaled.
    QCOMPARE(host.panel->transform().m11(), 1.0);
    QSignalSpy sized(host.panel, &DrawPanel::sizeChanged);
    host.panel->resize(1000, 600);
    QCOMPARE(sized.count(), 1);
    QCOMPARE(sized.first().first().toSize(), QSize(1000, 600));
    QCOMPARE(host.panel->viewScale(), 1.25);
    QCOMPARE(host.panel->transform(), QTransform::fromScale(1.25, 1.25));

    QImage image(640, 360, QImage::Format_RGB32);
    host.panel->setBackgroundImage(image, 0, 0);
    QCOMPARE(host.panel->viewScale(), 1.0);
    QVERIFY(host.panel->transform().isIdentity());
    QCOMPARE(host.panel->size(), QSize(640, 360));

    // Later resizes scale around the picture.
    host.panel->resize(1280, 720);
    QCOMPARE(host.panel->viewScale(), 2.0);
    QCOMPARE(host.panel->getNormalizeCoordinate(), QRectF(0, 0, 640, 360));
}

void TestDrawPanel::resizeToNothingKeepsTheScale_data()
{
    QTest::addColumn<bool>("background");
    QTest::newRow("no background") << false;
    QTest::newRow("background") << true;
}

void TestDrawPanel::resizeToNothingKeepsTheScale()
{
    QFETCH(bool, background);
    PanelHost host;
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (background)
        host.panel->setBackgroundImage(image, 0, 0);
    host.panel->resize(0, 600);
    host.panel->resize(800, 600);
    QCOMPARE(host.panel->viewScale(), 1.0);
    QVERIFY(host.panel->transform().isIdentity());
    // A picture placed afterwards undoes a scale that was never lost.
    host.panel->setBackgroundImage(image, 640, 480);
    QVERIFY(host.panel->transform().isIdentity());
    host.panel->resize(800, 600);
    QCOMPARE(host.panel->viewScale(), 1.25);
}

void TestDrawPanel::tabletAndTouchLandInScene_data()
{
    QTest::addColumn<bool>("tablet");
    QTest::newRow("tablet") << true;
    QTest::newRow("touch") << false;
}

void TestDrawPanel::tabletAndTouchLandInScene()
{
    QFETCH(bool, tablet);
    PanelHost host;
    host.panel->setPage(page1);
    host.panel->resize(1000, 600); // from 800: the view is scaled by 1.25
    QTouchDevice screen;
    screen.setType(QTouchDevice::TouchScreen);
    const auto send = [&](QEvent::Type type, QPointF at) {
        if (tablet) {
            QTabletEvent event(type, at, host.panel->mapToGlobal(at.toPoint()), QTabletEvent::Stylus, QTabletEvent::Pen,
                               0.5, 0, 0, 0, 0, 0, Qt::NoModifier, 1, Qt::LeftButton,
                               type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
            QApplication::sendEvent(host.panel, &event);
            return;
        }
        QTouchEvent::TouchPoint point(1);
        point.setPos(at);
        const Qt::TouchPointState state = type == QEvent::TouchBegin ? Qt::TouchPointPressed
            : type == QEvent::TouchEnd                               ? Qt::TouchPointReleased
                                                                     : Qt::TouchPointMoved;
        point.setState(state);
        QTouchEvent event(type, &screen, Qt::NoModifier, state, {point});
        QApplication::sendEvent(host.panel, &event);
    };
    send(tablet ? QEvent::TabletPress : QEvent::TouchBegin, {500, 250});
    send(tablet ? QEvent::TabletMove : QEvent::TouchUpdate, {550, 250});
    send(tablet ? QEvent::TabletRelease : QEvent::TouchEnd, {600, 250});
    // Panel pixels of a view scaled by 1.25 are scene points 1.25 times smaller.
    QCOMPARE(host.take().value(0), QStringLiteral("started 400,200"));
    QCOMPARE(host.panel->getShapeIds().size(), 1);
}

void TestDrawPanel::backgroundImage_data()
{
    QTest::addColumn<QSize>("given");
    QTest::addColumn<QSize>("shown");

    QTest::newRow("own size") << QSize(0, 0) << QSize(1280, 720);
    QTest::newRow("scaled, aspect ignored") << QSize(400, 400) << QSize(400, 400);
    QTest::newRow("only a width: not scaled") << QSize(1000, 0) << QSize(1280, 720);
}

void TestDrawPanel::backgroundImage()
{
    QFETCH(QSize, given);
    QFETCH(QSize, shown);

    PanelHost host;
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(Qt::red);
    host.panel->setBackgroundImage(image, given.width(), given.height());
    QCOMPARE(host.panel->size(), shown);
    QCOMPARE(host.panel->backgroundBrush().textureImage().size(), shown);
    QCOMPARE(host.panel->getNormalizeCoordinate(), QRectF(QPointF(0, 0), QSizeF(shown)));
    // The rectangle is the caller's now: a resize leaves it, until the panel is told otherwise.
    host.panel->resize(700, 500);
    QCOMPARE(host.panel->getNormalizeCoordinate(), QRectF(QPointF(0, 0), QSizeF(shown)));
    host.panel->useInsideNormalize();
    host.panel->resize(710, 500);
    QCOMPARE(host.panel->getNormalizeCoordinate(), QRectF(0, 0, 1, 1));
}

void TestDrawPanel::newBackgroundOfTheSameSizeIsPainted()
{
    PanelHost host;
    QImage image(320, 240, QImage::Format_RGB32);
    for (const QColor &colour : {QColor(Qt::red), QColor(Qt::green)}) {
        image.fill(colour);
        host.panel->setBackgroundImage(image, 0, 0);
        const QImage shown = repainted(host.panel);
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2), colour);
    }
}

void TestDrawPanel::zeroSizedRectangleIgnored()
{
    PanelHost host;
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 1000, 500));
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 0, 100));
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 100, 1e-13));
    QCOMPARE(host.panel->getNormalizeCoordinate(), QRectF(0, 0, 1000, 500));
    QCOMPARE(host.scene()->normalizeCoordinate(), QRectF(0, 0, 1000, 500));
}

void TestDrawPanel::cursorPerTool()
{
    PanelHost host;
    QPixmap pen(16, 16);
    pen.fill(Qt::blue);
    host.panel->setPenCursor(DrawingPenStatus(ShapeTypeLines), pen, 2, 14);
    // Registered for the current tool: shown at once.
    QCOMPARE(host.panel->viewport()->cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(host.panel->viewport()->cursor().hotSpot(), QPoint(2, 14));
    const qint64 penKey = host.panel->viewport()->cursor().pixmap().cacheKey();

    // A tool without a cursor, and one whose file is missing, keep the cursor there is.
    host.panel->setPenCursor(PenStatusEraser, QStringLiteral("/nonexistent/eraser.png"), 0, 0);
    host.panel->setPenStatus(PenStatusSelect);
    host.panel->setPenStatus(PenStatusEraser);
    QCOMPARE(host.panel->viewport()->cursor().pixmap().cacheKey(), penKey);

    QTemporaryDir dir;
    const QString file = dir.filePath("eraser.png");
    QPixmap eraser(8, 8);
    eraser.fill(Qt::red);
    QVERIFY(eraser.save(file));
    host.panel->setPenCursor(PenStatusEraser, file, 4, 4);
    QCOMPARE(host.panel->viewport()->cursor().hotSpot(), QPoint(4, 4));
    QCOMPARE(host.panel->viewport()->cursor().pixmap().size(), QSize(8, 8));
    QCOMPARE(host.panel->penStatus(), PenStatusEraser);
}

void TestDrawPanel::resetPages_data()
{
    QTest::addColumn<QString>("pageId");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<int>("p1After");
    QTest::addColumn<int>("p2After");
    QTest::addColumn<int>("undoAfter");

    QTest::newRow("empty id: the current page, history kept") << "" << QStringList() << 0 << 1 << 1;
    QTest::newRow("the current page's id: history goes too") << "p1" << QStringList() << 0 << 1 << 0;
    QTest::newRow("another page") << "p2" << QStringList() << 2 << 0 << 1;
    QTest::newRow("an unknown page") << "p9" << QStringList() << 2 << 1 << 1;
    QTest::newRow("the current page, a shape kept") << "p1" << QStringList {"a", "x"} << 1 << 1 << 0;
    QTest::newRow("another page, its shape kept") << "p2" << QStringList {"x"} << 2 << 1 << 1;
}

void TestDrawPanel::resetPages()
{
    QFETCH(QString, pageId);
    QFETCH(QStringList, kept);
    QFETCH(int, p1After);
    QFETCH(int, p2After);
    QFETCH(int, undoAfter);

    PanelHost host;
    host.panel->setPage(page1);
    host.scene()->addShape(makeStroke("a", page1, {{10, 10}, {50, 10}}), false);
    host.scene()->addShape(makeStroke("x", "p2", {{10, 10}, {50, 10}}), false);
    host.stroke({100, 100}, {200, 100});
    QCOMPARE(host.scene()->undoStack()->undoCount(), 1);
    host.take();
    const QByteArray keptRecord = host.panel->shapeNormalizedDataById("a", page1);

    if (kept.isEmpty())
        host.panel->reset(pageId);
    else
        host.panel->resetKeeping(pageId, QSet<QString>(kept.begin(), kept.end()));
    QCOMPARE(host.scene()->pageById(page1)->shapeCount(), p1After);
    if (kept.contains("a"))
        QCOMPARE(host.panel->shapeNormalizedDataById("a", page1), keptRecord);
    QCOMPARE(host.scene()->pageById("p2")->shapeCount(), p2After);
    QCOMPARE(host.scene()->undoStack()->undoCount(), undoAfter);
    QVERIFY(host.take().isEmpty());
}

void TestDrawPanel::moveAndTextPayloads()
{
    PanelHost host;
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 1000, 500));
    host.panel->setPage(page1);
    host.stroke({100, 100}, {200, 100});
    host.take();

    host.panel->setPenStatus(PenStatusSelect);
    host.press({150, 100});
    host.move({160, 120});
    host.release({160, 120});
    QCOMPARE(host.take(), QStringList({"property 3 of 1 on p1: 0.01,0.04", "property-end 1"}));

    host.panel->setPenStatus(DrawingPenStatus(ShapeTypeText));
    host.stroke({300, 100}, {600, 160});
    host.take();
    host.scene()->textEdit()->setPlainText("a");
    QCOMPARE(host.take(), QStringList({"property 4 of 1 on p1: a", "property-end 1"}));
    host.scene()->textEdit()->finishEdit();
    QCOMPARE(host.take(), QStringList({"property-end 1"}));
}

void TestDrawPanel::pressOutsideEndsTextInput()
{
    PanelHost host;
    host.parent.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&host.parent));
    host.panel->setFocus();
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 1000, 500));
    host.panel->setPage(page1);
    host.panel->setPenStatus(DrawingPenStatus(ShapeTypeText));
    host.stroke({100, 100}, {400, 160});
    TextEdit *editor = host.scene()->textEdit();
    QVERIFY(editor->isVisible());
    QCOMPARE(host.scene()->focusItem(), editor);
    QTest::keyClicks(host.panel->viewport(), "ab");
    QCOMPARE(editor->toPlainText(), QStringLiteral("ab"));
    host.take();

    // The press goes to the editor's scene handling, which takes the focus away.
    host.press({600, 400});
    host.release({600, 400});
    QVERIFY(!editor->isVisible());
    QCOMPARE(host.take(), QStringList({"property-end 1"}));
    QCOMPARE(host.scene()->currentShape()->text(), QStringLiteral("ab"));
    QVERIFY(host.scene()->currentShape()->isVisible());

    // Clearing hides the editor without ending the input a second time.
    host.stroke({100, 300}, {400, 360});
    QTest::keyClicks(host.panel->viewport(), "c");
    host.take();
    host.panel->clearShapes();
    QCOMPARE(host.take(), QStringList({"property 4 of 1 on p1: ", "property-end 1", "erased 2"}));
    QVERIFY(!editor->isVisible());
}

void TestDrawPanel::eraseAndRevertSignals()
{
    PanelHost host;
    host.panel->setPage(page1);
    host.stroke({100, 100}, {200, 100});
    host.stroke({100, 200}, {200, 200});
    host.take();
    host.panel->clearShapes();
    host.panel->undo();
    QCOMPARE(host.take(), QStringList({"erased 2", "reverted 2"}));
    host.panel->clearAllShapes();
    QCOMPARE(host.take(), QStringList({"erased 2"}));
    QVERIFY(host.panel->getShapeIds().isEmpty());
}

void TestDrawPanel::erasedStrokeComesBackOnAResizedPicture()
{
    // The page's picture comes again at twice the size while a stroke lies
    // erased: its undo brings it back where the page is now, as drawn.
    PanelHost host;
    placePicture(host.panel, QSize(1000, 500));
    host.panel->setPage(page1);
    host.stroke({100, 100}, {200, 150});
    const QString id = host.panel->getShapeIds().value(0);
    const QByteArray drawn = host.panel->shapeNormalizedDataById(id, page1);
    host.panel->clearShapes();
    placePicture(host.panel, QSize(2000, 1000));
    host.panel->undo();

    LogicalShape *shape = host.scene()->pageById(page1)->logicalShapeById(id);
    QVERIFY(shape);
    QCOMPARE(shape->points()->first().pointF(), QPointF(200, 200));
    QCOMPARE(recordDifference(drawn, host.panel->shapeNormalizedDataById(id, page1)), QString());
}

void TestDrawPanel::emptyTransformGivesNoPayload()
{
    PanelHost host;
    host.panel->setPage(page1);
    emit host.scene()->onLocalShapesTransformed(QList<LogicalShape *>(), QTransform::fromTranslate(5, 5));
    QVERIFY(host.take().isEmpty());
}

void TestDrawPanel::pageByRecordTakesTheShapes()
{
    PanelHost host;
    host.panel->setPage(page1);
    host.scene()->addShape(makeStroke("old", page1, {{10, 10}, {50, 10}}), false);
    QCOMPARE(host.panel->currentPage(), static_cast<LogicalPage *>(host.panel->currentPageData()));

    auto given = std::make_unique<PageData>(page1);
    given->append(makeStroke("a", page1, {{10, 10}, {50, 10}}));
    given->append(makeStroke("b", "p3", {{10, 10}, {50, 10}}));
    given->append(new ShapeData("u1", "plain"));
    host.panel->setPage(given.get());

    QCOMPARE(host.panel->getShapeIds(), QStringList {"a"});
    QCOMPARE(host.scene()->pageById("p3")->getShapeIds(), QStringList {"b"});
    // The page record keeps only what the scene could not take; no shape has two owners.
    QCOMPARE(given->shapeCount(), 1);
    given.reset();

    host.panel->setPage(static_cast<PageData *>(nullptr));
    QVERIFY(host.panel->getShapeIds().isEmpty());
    QCOMPARE(host.panel->currentPage()->id(), page1);
}

void TestDrawPanel::callsBeforeTheFirstPage()
{
    PanelHost host;
    QVERIFY(!host.panel->currentPage());
    QVERIFY(!host.panel->currentPageData());
    QVERIFY(host.panel->getShapeIds().isEmpty());
    host.panel->clearShapes();
    host.panel->clearAllShapes();
    host.panel->undo();
    host.panel->redo();
    host.panel->reset();
    host.panel->reset(page1);
    host.panel->setPage(static_cast<PageData *>(nullptr));
    QVERIFY(host.panel->shapeNormalizedDataById("a", page1).isEmpty());
    QCOMPARE(host.panel->bottomRightPoint(), QPointF(0, 0));
    host.stroke({10, 10}, {100, 100});
    for (int tool : {1, 16, 17, 18, int(ShapeTypeText)}) {
        host.panel->setPenStatus(DrawingPenStatus(tool));
        host.stroke({10, 10}, {100, 100});
    }
    QVERIFY(host.take().isEmpty());
    QVERIFY(!host.panel->currentPage());
}

void TestDrawPanel::signatureTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("started") << QByteArray("2onLocalDrawingStarted(LogicalShape * const,PointData)");
    QTest::newRow("moving") << QByteArray("2onLocalDrawingMoving(LogicalShape * const,PointData)");
    QTest::newRow("end") << QByteArray("2onLocalDrawingEnd(LogicalShape * const,PointData)");
    QTest::newRow("erased") << QByteArray("2onLocalShapeErased(QStringList &)");
    QTest::newRow("reverted") << QByteArray("2onLocalShapeReverted(QStringList &)");
    QTest::newRow("property") << QByteArray("2onLocalShapePropertyChanged(QString)");
    QTest::newRow("property end") << QByteArray("2onLocalShapePropertyChangeEnd(QList<LogicalShape*>)");
    QTest::newRow("incomplete") << QByteArray("2onLocalShapeIncomplete(QString,QString)");
    QTest::newRow("history") << QByteArray("2onUndoRedoExecuted(int,int)");
    QTest::newRow("pen down") << QByteArray("1onHandleDown(QString,QString,float,float,float)");
    QTest::newRow("pen move") << QByteArray("1onHandleMove(QString,QString,float,float,float)");
    QTest::newRow("pen up") << QByteArray("1onHandleUp(QString,QString,float,float,float)");
}

void TestDrawPanel::signatureTexts()
{
    QFETCH(QByteArray, text);
    // A panel that is never shown will do: only its signals and slots are looked at.
    DrawPanel panel;
    const QByteArray signature = QMetaObject::normalizedSignature(text.constData() + 1);
    if (text.startsWith('1')) {
        QVERIFY2(panel.metaObject()->indexOfSlot(signature) >= 0, signature.constData());
        return;
    }
    QVERIFY2(panel.metaObject()->indexOfSignal(signature) >= 0, signature.constData());
    // The client connects by this very text.
    QObject receiver;
    QVERIFY(QObject::connect(&panel, text.constData(), &receiver, SLOT(deleteLater())));
}

void TestDrawPanel::graphControllerDrivesTheView()
{
    PanelHost host;
    host.panel->setGeometry(100, 50, 400, 300);
    GraphController *controller = host.panel;
    QCOMPARE(controller->bounding(), QRectF(100, 50, 400, 300));
    controller->scale(2, 2);
    QCOMPARE(host.panel->transform().map(QPointF(300, 200)), QPointF(300, 200));
    QCOMPARE(host.panel->transform().map(QPointF(400, 200)), QPointF(500, 200));

    controller->setControlBox(0, 0, 10, 10);
    controller->resetControlBox();
    QCOMPARE(host.panel->transform().map(QPointF(400, 200)), QPointF(500, 200));

    // A resize scaled the view; a new matrix replaces that too, while the view scale stays.
    controller->resetController();
    const double scale = host.panel->viewScale();
    host.panel->resize(800, 300);
    QCOMPARE(host.panel->viewScale(), 2 * scale);
    QCOMPARE(host.panel->transform().m11(), 2.0);
    controller->setMarix(QMatrix());
    QVERIFY(host.panel->transform().isIdentity());
    QCOMPARE(host.panel->viewScale(), 2 * scale);
}

void TestDrawPanel::pictureMatchesAFreshRender()
{
    PanelHost host;
    host.panel->setNormalizeCoordinate(QRectF(0, 0, 800, 600));
    host.panel->setPage(page1);
    for (int i = 0; i < 12; ++i)
        host.stroke({40.0 + 50 * i, 60}, {400.0 - 20 * i, 500});
    QCOMPARE(differingFromFresh(host), 0);

    // A stroke shown while it is still being drawn, then finished.
    host.press({100, 300});
    for (int i = 1; i < 30; ++i) {
        host.move({100.0 + 15 * i, 300 + 40 * std::sin(i / 3.0)});
        if (i % 10 == 0)
            QCOMPARE(differingFromFresh(host), 0);
    }
    host.release({550, 300});
    QCOMPARE(differingFromFresh(host), 0);

    // Erasing, undoing, moving, area erasing, clearing.
    host.panel->setPenStatus(PenStatusEraser);
    host.stroke({20, 200}, {700, 220});
    QCOMPARE(differingFromFresh(host), 0);
    host.panel->undo();
    QCOMPARE(differingFromFresh(host), 0);
    host.panel->setPenStatus(PenStatusSelect);
    host.press({60, 90});
    host.move({90, 120});
    QCOMPARE(differingFromFresh(host), 0);
    host.release({90, 120});
    host.panel->setPenStatus(PenStatusAreaEraser);
    host.stroke({300, 250}, {500, 450});
    QCOMPARE(differingFromFresh(host), 0);
    host.panel->clearShapes();
    QCOMPARE(differingFromFresh(host), 0);
    host.panel->undo();
    QCOMPARE(differingFromFresh(host), 0);

    // A text box, typed into and finished; another page and back; a new size.
    host.panel->setPenStatus(DrawingPenStatus(ShapeTypeText));
    host.stroke({500, 60}, {760, 120});
    host.scene()->textEdit()->setPlainText("picture");
    QCOMPARE(differingFromFresh(host), 0);
    host.scene()->textEdit()->finishEdit();
    QCOMPARE(differingFromFresh(host), 0);
    host.panel->setPage("p2");
    QCOMPARE(differingFromFresh(host), 0);
    host.panel->setPage(page1);
    QCOMPARE(differingFromFresh(host), 0);
    host.panel->resize(600, 450);
    QCOMPARE(differingFromFresh(host), 0);

    // Shapes put in from outside, and one put in the place of another.
    PageData given(page1);
    given.append(makeStroke("in1", page1, {{30, 30}, {300, 200}}));
    given.append(makeStroke("in2", page1, {{30, 200}, {300, 30}}));
    host.panel->setPage(&given);
    QCOMPARE(differingFromFresh(host), 0);
    host.scene()->replaceShape(makeStroke("in1", page1, {{50, 300}, {400, 320}}), false);
    QCOMPARE(differingFromFresh(host), 0);
}

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

void TestDrawPanel::paintingChangesNoText()
{
    // No normalise rectangle: the text keeps the size of its font in points.
    PanelHost host;
    host.panel->setPage(page1);
    LogicalShape *text = ShapeFactory::getInstance().newShape("u1", "t1", DrawingPenStatus(ShapeTypeText));
    text->setPageId(page1);
    text->setText(QStringLiteral("shown as it is"));
    PointData from(100, 100);
    PointData to(300, 103);
    text->drawingStart(from);
    text->drawingEnd(to);
    PaintCounter paints;
    host.panel->viewport()->installEventFilter(&paints);
    host.panel->onShapeAdded("u1", text, true);
    const QByteArray record = ShapeDataConverter::toByteArray(text);
    text->setIsChanged(false);

    for (int round = 0; round < 20; ++round)
        QApplication::processEvents();
    QVERIFY2(paints.count > 0 && paints.count < 5, qPrintable(QString::number(paints.count)));
    QVERIFY(inkWithin(host.panel, QRect(100, 100, 200, 40)) > 0);
    QImage image(host.panel->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    host.scene()->render(&painter);
    QCOMPARE(ShapeDataConverter::toByteArray(text), record);
    QVERIFY(!text->isChanged());
}

void TestDrawPanel::flatItemsArePainted()
{
    // As the view pads them: an item without height still draws its line.
    PanelHost host;
    host.panel->setPage(page1);
    auto *line = new QGraphicsLineItem(100, 200, 300, 200);
    line->setPen(QPen(Qt::black, 0));
    QCOMPARE(line->boundingRect().height(), 0.0);
    host.scene()->addItem(line);
    QVERIFY(inkWithin(host.panel, QRect(100, 198, 200, 4)) > 100);
}

QTEST_MAIN(TestDrawPanel)
#include "tst_drawpanel.moc"
