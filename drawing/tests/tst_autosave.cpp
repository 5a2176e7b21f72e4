#include "panelhost.h"
#include "scenerecorder.h"
#include "shapefactory.h"
#include "testfiles.h"
#include "textedit.h"
#include "undostack.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>
#include <nyDraw/shapepropertyid.h>
#include <nyDraw/shapetype.h>

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString page1 = QStringLiteral("p1");
const QString page2 = QStringLiteral("p2");

enum Change {
    LocalStroke,
    LocalStrokeWithAutoSaveOff,
    ClearShapes,
    ClearAllShapes,
    UndoStroke,
    RedoStroke,
    MoveSelection,
    TypeText,
    PeerStrokeEnd,
    PeerStrokeMove,
    PeerErase,
    PeerRevert,
    PeerProperty,
    PeerShapeAdded,
    PeerShapeReplaced,
    Reset,
    SetPage,
    RemoveNotExists,
    LoadPage,
};

QStringList idsOn(DrawPanel *panel, const QString &pageId)
{
    const LogicalPage *page = static_cast<DrawScene *>(panel->scene())->pageById(pageId);
    return page ? page->getShapeIds() : QStringList();
}

// Pages p1 (shown) and p2 with their shapes, saved in a folder of their own.
struct SavedBoard
{
    SavedBoard()
    {
        host.panel->setNormalizeCoordinate(QRectF(0, 0, 1000, 500));
        host.panel->setSaveFolder(folder());
        host.panel->setPage(page2);
        for (const char *id : {"b1", "b2"})
            host.panel->onShapeAdded("t", makeStroke(id, page2, {{10, 10}, {90, 40}}), true);
        host.panel->save();
        host.panel->setPage(page1);
        host.stroke({100, 100}, {200, 100});
        host.stroke({100, 200}, {200, 200});
        host.take();
        host.settleSaves();
    }

    QString folder() const { return dir.path() + "/board/"; }
    QString file(const QString &name) const { return folder() + name; }

    QTemporaryDir dir;
    PanelHost host;
};

} // namespace

class TestAutoSave : public QObject
{
    Q_OBJECT
private slots:
    void changesThatSave_data();
    void changesThatSave();
    void typedTextIsSavedAsItIsTyped();
    void dragIsSavedWhenItEnds_data();
    void dragIsSavedWhenItEnds();
    void strokesDrawnOnAFullDiskAreKept();
    void loadPageEmptiesOnlyThatPage();
    void loadAddsEachShapeOnce();
    void loadOfTheShownPage();
    void reloadsKeepNoSecondCopy();
    void loadRefusesAHostilePageId();
    void olderSharedIndex();
    void flatTextBoxReadBackShows();
    void idListsCompare_data();
    void idListsCompare();
};

void TestAutoSave::changesThatSave_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("saves");

    QTest::newRow("local stroke") << int(LocalStroke) << 1;
    QTest::newRow("local stroke, auto-save off") << int(LocalStrokeWithAutoSaveOff) << 0;
    // Once through the erase or restore, once at the end.
    QTest::newRow("clear") << int(ClearShapes) << 2;
    QTest::newRow("undo of a stroke") << int(UndoStroke) << 2;
    QTest::newRow("redo of a stroke") << int(RedoStroke) << 2;
    QTest::newRow("clear of all pages: its first step only") << int(ClearAllShapes) << 1;
    QTest::newRow("a moved selection: once, when the drag ends") << int(MoveSelection) << 1;
    QTest::newRow("text typed, then input ended") << int(TypeText) << 2;
    QTest::newRow("peer's stroke end") << int(PeerStrokeEnd) << 1;
    QTest::newRow("peer's stroke point") << int(PeerStrokeMove) << 0;
    QTest::newRow("peer's erase") << int(PeerErase) << 1;
    QTest::newRow("peer's restore") << int(PeerRevert) << 1;
    QTest::newRow("peer's property") << int(PeerProperty) << 0;
    QTest::newRow("peer's shape") << int(PeerShapeAdded) << 0;
    QTest::newRow("peer's replaced shape") << int(PeerShapeReplaced) << 0;
    QTest::newRow("reset") << int(Reset) << 0;
    QTest::newRow("page set") << int(SetPage) << 0;
    QTest::newRow("shapes not listed removed") << int(RemoveNotExists) << 0;
    QTest::newRow("load") << int(LoadPage) << 0;
}

void TestAutoSave::changesThatSave()
{
    QFETCH(int, change);
    QFETCH(int, saves);

    SavedBoard board;
    PanelHost &host = board.host;
    DrawPanel *panel = host.panel;
    const QString peerId = idsOn(panel, page1).first();
    QStringList ids {peerId};
    PointData point(peerId, 5, 0.5f, 0.5f, 1);
    if (change == RedoStroke)
        panel->undo();
    if (change == PeerRevert)
        panel->onShapeErased("t", page1, ids);
    host.settleSaves();
    QSignalSpy saved(panel, &DrawPanel::onSaved);

    switch (Change(change)) {
    case LocalStroke:
        host.stroke({300, 300}, {400, 300});
        break;
    case LocalStrokeWithAutoSaveOff:
        panel->setIsAutoSave(false);
        QVERIFY(!panel->isAutoSave());
        host.stroke({300, 300}, {400, 300});
        break;
    case ClearShapes:
        panel->clearShapes();
        break;
    case ClearAllShapes:
        panel->clearAllShapes();
        break;
    case UndoStroke:
        panel->undo();
        break;
    case RedoStroke:
        panel->redo();
        break;
    case MoveSelection:
        panel->setPenStatus(PenStatusSelect);
        host.press({150, 100});
        host.move({160, 110});
        host.move({170, 120});
        host.release({170, 120});
        break;
    case TypeText:
        panel->setPenStatus(DrawingPenStatus(ShapeTypeText));
        host.stroke({300, 300}, {600, 360});
        host.settleSaves();
        saved.clear();
        host.scene()->textEdit()->setPlainText("a");
        host.scene()->textEdit()->finishEdit();
        break;
    case PeerStrokeEnd:
        panel->onDrawingEnd("t", page1, 6, point);
        break;
    case PeerStrokeMove:
        panel->onDrawingMove("t", page1, point);
        break;
    case PeerErase:
        panel->onShapeErased("t", page1, ids);
        break;
    case PeerRevert:
        panel->onShapeRevert("t", page1, ids);
        break;
    case PeerProperty:
        panel->onShapePropertyChanged(
            ShapeDataConverter::toShapeProperty("t", page1, peerId, PropertyPenColor, QColor(Qt::red)));
        break;
    case PeerShapeAdded:
        panel->onShapeAdded("t", makeStroke("s9", page1, {{0.1, 0.1}, {0.2, 0.2}}), false);
        break;
    case PeerShapeReplaced:
        panel->onShapeReplaced("t", makeStroke(peerId, page1, {{0.1, 0.1}, {0.2, 0.2}}), false);
        break;
    case Reset:
        panel->reset();
        break;
    case SetPage:
        panel->setPage(page2);
        break;
    case RemoveNotExists:
        panel->removeNotExistsShapes(QString());
        break;
    case LoadPage:
        panel->loadPage(page2);
        break;
    }
    host.settleSaves();
    QCOMPARE(saved.count(), saves);
    QVERIFY(host.take().indexOf(QRegularExpression("^incomplete")) < 0);
}

enum DragEnd { Released, PanelDestroyed, DragGoesOn };

void TestAutoSave::dragIsSavedWhenItEnds_data()
{
    QTest::addColumn<int>("end");
    QTest::newRow("released") << int(Released);
    QTest::newRow("panel destroyed during the drag") << int(PanelDestroyed);
    QTest::newRow("a long drag, on a timer") << int(DragGoesOn);
}

void TestAutoSave::dragIsSavedWhenItEnds()
{
    QFETCH(int, end);
    SavedBoard board;
    DrawPanel *panel = board.host.panel;
    const QString moved = idsOn(panel, page1).first();
    const auto savedMove = [&] {
        const std::unique_ptr<LogicalShape> saved(
            ShapeDataConverter::fromByteArray(readTestFile(board.file(moved + ".json")), QRectF()));
        return saved ? saved->transform().dx() : -1.0;
    };
    QSignalSpy saved(panel, &DrawPanel::onSaved);

    panel->setPenStatus(PenStatusSelect);
    board.host.press({150, 100});
    for (int step = 1; step <= 20; ++step)
        board.host.move({150.0 + step, 100});
    // The steps themselves write nothing.
    QCOMPARE(saved.count(), 0);
    QCOMPARE(savedMove(), 0.0);

    switch (DragEnd(end)) {
    case Released:
        board.host.release({170, 100});
        board.host.settleSaves();
        QCOMPARE(saved.count(), 1);
        break;
    case PanelDestroyed:
        delete panel;
        break;
    case DragGoesOn:
        QTRY_COMPARE(saved.count(), 1);
        break;
    }
    QCOMPARE(savedMove(), 20.0);
}

void TestAutoSave::strokesDrawnOnAFullDiskAreKept()
{
    SavedBoard board;
    PanelHost &host = board.host;
    QSignalSpy saved(host.panel, &DrawPanel::onSaved);
    QSignalSpy failed(host.panel, &DrawPanel::onSaveFailed);
    const int strokes = 60;
    {
        // Room for a stroke's record, not for an index of fifty ids: the
        // disk fills up while strokes go on being drawn.
        const FileSizeLimit disk(1500);
        // Each save written before the next stroke, as with a user drawing.
        for (int i = 0; i < strokes; ++i) {
            host.stroke({100.0 + 5 * i, 300}, {200.0 + 5 * i, 320});
            host.settleSaves();
        }
    }
    QVERIFY(saved.count() > 0);
    QVERIFY(failed.count() > 0);
    QCOMPARE(saved.count() + failed.count(), strokes);
    QCOMPARE(failed.last().first().toString(), page1);

    // Room again: the next save writes what the full disk kept out.
    host.stroke({100, 400}, {200, 420});
    host.settleSaves();
    QCOMPARE(saved.count() + failed.count(), strokes + 1);
    QCOMPARE(saved.count(), strokes + 1 - failed.count());
    PanelHost reloaded;
    reloaded.panel->setNormalizeCoordinate(QRectF(0, 0, 1000, 500));
    reloaded.panel->setSaveFolder(board.folder());
    reloaded.panel->setPage(page1);
    reloaded.panel->loadPage(page1);
    QCOMPARE(idsOn(reloaded.panel, page1).size(), strokes + 3);
    QCOMPARE(idsOn(reloaded.panel, page1), idsOn(host.panel, page1));
}

void TestAutoSave::typedTextIsSavedAsItIsTyped()
{
    SavedBoard board;
    board.host.panel->setPenStatus(DrawingPenStatus(ShapeTypeText));
    board.host.stroke({300, 300}, {600, 360});
    LogicalShape *box = board.host.scene()->currentShape();
    for (const QString &typed : {QStringLiteral("h"), QStringLiteral("hello")}) {
        board.host.scene()->textEdit()->setPlainText(typed);
        // Before the input ends: a crash now keeps what was typed so far.
        board.host.settleSaves();
        const std::unique_ptr<LogicalShape> saved(
            ShapeDataConverter::fromByteArray(readTestFile(board.file(box->id() + ".json")), QRectF()));
        QVERIFY(saved);
        QCOMPARE(saved->text(), typed);
    }
}

void TestAutoSave::loadPageEmptiesOnlyThatPage()
{
    SavedBoard board;
    DrawPanel *panel = board.host.panel;
    const QStringList shown = idsOn(panel, page1);
    const auto b1 = [panel] {
        return static_cast<DrawScene *>(panel->scene())->pageById(page2)->logicalShapeById("b1");
    };
    // A mark the saved record lacks tells the shape held from one read anew,
    // which may well take the freed shape's address.
    const QColor saved = b1()->penColor();
    b1()->setPenColor(QColor(1, 2, 3));
    QSignalSpy loaded(panel, &DrawPanel::onLoaded);

    panel->loadPage(page2);
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(idsOn(panel, page1), shown);
    QCOMPARE(idsOn(panel, page2), QStringList({"b1", "b2"}));
    QCOMPARE(b1()->penColor(), saved);

    // No index: the page is emptied and nothing more happens.
    QVERIFY(QFile::remove(board.file("p2.data")));
    panel->loadPage(page2);
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(idsOn(panel, page2), QStringList());
    QCOMPARE(idsOn(panel, page1), shown);
    QVERIFY(board.host.take().isEmpty());
}

void TestAutoSave::loadAddsEachShapeOnce()
{
    SavedBoard board;
    DrawPanel *panel = board.host.panel;
    const QString local = idsOn(panel, page1).first();
    // The index lists b1 twice and a shape of the shown page that the page holds.
    QVERIFY(writeTestFile(board.file("p2.data"), ("b1," + local + ",b2,b1").toLatin1()));
    const LogicalShape *held = static_cast<DrawScene *>(panel->scene())->currentPage()->logicalShapeById(local);

    for (int i = 0; i < 2; ++i) {
        panel->loadPage(page2);
        QCOMPARE(idsOn(panel, page2), QStringList({"b1", "b2"}));
        QCOMPARE(idsOn(panel, page1).count(local), 1);
        QCOMPARE(static_cast<DrawScene *>(panel->scene())->currentPage()->logicalShapeById(local), held);
    }
}

void TestAutoSave::loadOfTheShownPage()
{
    SavedBoard board;
    DrawPanel *panel = board.host.panel;
    const QStringList saved = idsOn(panel, page1);
    panel->onShapeAdded("t", makeStroke("unsaved", page1, {{10, 10}, {90, 40}}), true);
    QVERIFY(board.host.scene()->undoStack()->undoCount() > 0);

    panel->loadPage(page1);
    QCOMPARE(idsOn(panel, page1), saved);
    // What the history named went with the page's shapes.
    QCOMPARE(board.host.scene()->undoStack()->undoCount(), 0);
}

void TestAutoSave::reloadsKeepNoSecondCopy()
{
    SavedBoard board;
    DrawPanel *panel = board.host.panel;
    QGraphicsScene *scene = panel->scene();
    const QStringList ids = idsOn(panel, page1);
    // One shape erased and kept for a restore; the page's others reloaded again and again.
    QStringList erased {ids.first()};
    panel->onShapeErased("t", page1, erased);
    panel->loadPage(page1);
    const int items = scene->items().size();
    for (int i = 0; i < 5; ++i) {
        panel->loadPage(page1);
        panel->reset();
        panel->loadPage(page1);
    }
    QCOMPARE(scene->items().size(), items);
    QCOMPARE(idsOn(panel, page1), ids.mid(1));
}

void TestAutoSave::loadRefusesAHostilePageId()
{
    SavedBoard board;
    DrawPanel *panel = board.host.panel;
    QVERIFY(QDir().rename(board.file("p2.data"), board.dir.path() + "/x.data"));
    const QStringList shown = idsOn(panel, page1);
    QSignalSpy loaded(panel, &DrawPanel::onLoaded);

    panel->loadPage("../x");
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(idsOn(panel, page1), shown);
    QVERIFY(!board.host.scene()->pageById("../x"));
}

void TestAutoSave::flatTextBoxReadBackShows()
{
    // A box without height, as a click gave one before: its text showed nowhere.
    SavedBoard board;
    std::unique_ptr<LogicalShape> flat(ShapeFactory::getInstance().newShape("t", "flat", DrawingPenStatus(306)));
    flat->setPageId(page2);
    flat->setText(QStringLiteral("Hello there"));
    flat->appendPoint(PointData(0, 200, 300, 1));
    flat->appendPoint(PointData(1, 400, 300, 1));
    QVERIFY(writeTestFile(board.file("flat.json"), ShapeDataConverter::toByteArray(flat.get())));
    QVERIFY(writeTestFile(board.file("p2.data"), "flat"));

    board.host.panel->setPage(page2);
    board.host.panel->loadPage(page2);
    const LogicalShape *read = board.host.panel->currentPage()->logicalShapeById("flat");
    QVERIFY(read);
    QVERIFY(read->pointList().last().y() > read->pointList().first().y() + 5);
    QVERIFY(inkWithin(board.host.panel, QRect(200, 290, 200, 40)) > 20);
}

void TestAutoSave::olderSharedIndex()
{
    SavedBoard board;
    DrawPanel *panel = board.host.panel;
    QVERIFY(writeTestFile(board.file("shapes.data"), "b2"));
    QSignalSpy loaded(panel, &DrawPanel::onLoaded);

    panel->reset(page2);
    panel->load();
    QCOMPARE(loaded.count(), 1);
    // The shown page is emptied; the shape lands on the page its record names.
    QCOMPARE(idsOn(panel, page1), QStringList());
    QCOMPARE(idsOn(panel, page2), QStringList({"b2"}));
}

void TestAutoSave::idListsCompare_data()
{
    QTest::addColumn<QString>("ids");
    QTest::addColumn<QStringList>("missed");
    QTest::addColumn<QStringList>("kept");

    QTest::newRow("an empty part and an unknown id") << "a,,c" << QStringList({"", "c"}) << QStringList({"a"});
    QTest::newRow("empty text") << "" << QStringList({""}) << QStringList();
    QTest::newRow("all, in another order") << "b,a" << QStringList() << QStringList({"a", "b"});
    QTest::newRow("repetitions kept") << "c,c,a" << QStringList({"c", "c"}) << QStringList({"a"});
    QTest::newRow("case counts") << "A,b" << QStringList({"A"}) << QStringList({"b"});
}

void TestAutoSave::idListsCompare()
{
    QFETCH(QString, ids);
    QFETCH(QStringList, missed);
    QFETCH(QStringList, kept);

    SavedBoard board;
    DrawPanel *panel = board.host.panel;
    panel->reset();
    for (const char *id : {"a", "b"})
        panel->onShapeAdded("t", makeStroke(id, page1, {{10, 10}, {90, 40}}), true);
    panel->save();
    board.host.settleSaves();
    QSignalSpy saved(panel, &DrawPanel::onSaved);

    QCOMPARE(panel->getMissedShapeIds(ids), missed);
    panel->removeNotExistsShapes(ids);
    QCOMPARE(panel->getShapeIds(), kept);
    // Quietly: no signal, no history, no save.
    board.host.settleSaves();
    QCOMPARE(saved.count(), 0);
    QVERIFY(board.host.take().isEmpty());
    QCOMPARE(readTestFile(board.file("p1.data")), QByteArray("a,b"));
}

QTEST_MAIN(TestAutoSave)
#include "tst_autosave.moc"
