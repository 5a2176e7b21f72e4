#include "panelhost.h"
#include "textedit.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>

#include <QtTest>

#include <memory>

namespace {

const QString page1 = QStringLiteral("p1");
const QRectF pageRect(0, 0, 1024, 512);

QString userOf(const DrawPanel *panel)
{
    return static_cast<DrawScene *>(panel->scene())->currentUserId();
}

void link(DrawPanel *from, DrawPanel *to)
{
    linkBoards(from, userOf(from), to);
}

// Where the pages of two panels differ; empty when they hold the same shapes.
QString boardDifference(DrawPanel *first, DrawPanel *second, const QStringList &ignored = {})
{
    const QStringList ids = first->getShapeIds();
    if (ids != second->getShapeIds())
        return "ids " + ids.join(',') + " against " + second->getShapeIds().join(',');
    for (const QString &id : ids) {
        const QString difference
            = recordDifference(ShapeDataConverter::toByteArray(first->currentPage()->logicalShapeById(id)),
                               ShapeDataConverter::toByteArray(second->currentPage()->logicalShapeById(id)), ignored);
        if (!difference.isEmpty())
            return id + ": " + difference;
    }
    return QString();
}

// A board of one side, saving into a folder of its own.
struct Side
{
    explicit Side(const QString &userId, const QRectF &rect = pageRect)
    {
        host.panel->setNormalizeCoordinate(rect);
        host.panel->setCurrentUserId(userId);
        host.panel->setSaveFolder(folder.path() + "/");
        host.panel->setPage(page1);
    }

    QTemporaryDir folder;
    PanelHost host;
};

const QString page2 = QStringLiteral("p2");

// Shows a page as the document view does: its picture fetched at the side's
// size is placed on the panel, then the page is set.
void showPage(DrawPanel *panel, const QString &pageId, const QSize &size)
{
    placePicture(panel, size);
    panel->setPage(pageId);
}

void dash(PanelHost &host, QPointF from)
{
    drag(host.panel, dashFrom(from));
}

void typeText(PanelHost &host, QPointF at, const QString &text)
{
    const DrawingPenStatus tool = host.panel->penStatus();
    host.panel->setPenStatus(DrawingPenStatus(ShapeTypeText));
    host.press(at);
    host.release(at);
    host.scene()->textEdit()->setPlainText(text);
    host.scene()->textEdit()->finishEdit();
    host.panel->setPenStatus(tool);
}

// Dark pixels of all the panel shows at that size.
int inkAt(DrawPanel *panel, const QSize &size)
{
    return inkWithin(panel, QRect(QPoint(0, 0), size));
}

// Empty when `ink` lies within 5 % of `expected`.
QString inkDifference(int ink, int expected)
{
    if (ink >= 0 && expected >= 0 && std::abs(ink - expected) <= expected / 20)
        return QString();
    return QStringLiteral("%1 dark pixels, not %2").arg(ink).arg(expected);
}

} // namespace

class TestTwoPanels : public QObject
{
    Q_OBJECT
private slots:
    void whatOneDrawsTheOtherShows();
    void clickedTextShowsEverywhere();
    void movesTravelAsPoints();
    void pictureShownAgainAfterAResize_data();
    void pictureShownAgainAfterAResize();
    void rectangleSetAgainAfterAResize();
    void returnAtAnotherSizeKeepsTheLook_data();
    void returnAtAnotherSizeKeepsTheLook();
};

void TestTwoPanels::whatOneDrawsTheOtherShows()
{
    Side teacher("teacher");
    Side student("student");
    link(teacher.host.panel, student.host.panel);
    link(student.host.panel, teacher.host.panel);

    teacher.host.drawAllKinds();
    QVERIFY(teacher.host.take().size() > 20);
    QCOMPARE(student.host.take(), QStringList());
    QCOMPARE(teacher.host.panel->getShapeIds().size(), 4);
    QCOMPARE(boardDifference(teacher.host.panel, student.host.panel), QString());

    // The other way round, over what is there already.
    student.host.drawAllKinds();
    QVERIFY(student.host.take().size() > 20);
    QCOMPARE(teacher.host.take(), QStringList());
    QCOMPARE(teacher.host.panel->getShapeIds().size(), 8);
    QCOMPARE(boardDifference(teacher.host.panel, student.host.panel), QString());

    // Each side kept its board in its own folder as it went.
    for (Side *side : {&teacher, &student}) {
        side->host.settleSaves();
        PanelHost fresh;
        fresh.panel->setNormalizeCoordinate(pageRect);
        fresh.panel->setSaveFolder(side->folder.path() + "/");
        fresh.panel->setPage(page1);
        fresh.panel->loadPage(page1);
        // A point stored without its index reads back with one.
        QCOMPARE(boardDifference(side->host.panel, fresh.panel, {"index"}), QString());
        QCOMPARE(fresh.take(), QStringList());
    }
}

void TestTwoPanels::clickedTextShowsEverywhere()
{
    Side teacher("teacher");
    Side student("student");
    link(teacher.host.panel, student.host.panel);

    // A click, no drag: the box it gives must still show what is typed into it.
    teacher.host.panel->setPenStatus(DrawingPenStatus(ShapeTypeText));
    teacher.host.press({200, 200});
    teacher.host.release({200, 200});
    teacher.host.scene()->textEdit()->setPlainText("Hello there");
    teacher.host.scene()->textEdit()->finishEdit();
    const QRect around(200, 190, 200, 40);
    QVERIFY(teacher.host.panel->getShapeIds().size() == 1);
    QVERIFY(inkWithin(teacher.host.panel, around) > 20);
    QVERIFY(inkWithin(student.host.panel, around) > 20);

    teacher.host.settleSaves();
    PanelHost reloaded;
    reloaded.panel->setNormalizeCoordinate(pageRect);
    reloaded.panel->setSaveFolder(teacher.folder.path() + "/");
    reloaded.panel->setPage(page1);
    reloaded.panel->loadPage(page1);
    QVERIFY(inkWithin(reloaded.panel, around) > 20);
}

void TestTwoPanels::movesTravelAsPoints()
{
    // A normalise rectangle away from the origin, on both sides.
    const QRectF offset(100, 50, 800, 400);
    Side teacher("teacher", offset);
    Side student("student", offset);
    link(teacher.host.panel, student.host.panel);
    teacher.host.stroke({300, 200}, {400, 200});
    QString sent;
    QObject::connect(teacher.host.panel, &DrawPanel::onLocalShapePropertyChanged, teacher.host.panel,
                     [&](QString payload) { sent = payload; });

    teacher.host.panel->setPenStatus(PenStatusSelect);
    teacher.host.press({350, 200});
    teacher.host.move({380, 220});
    teacher.host.release({380, 220});

    // The step (30, 20) leaves as the point it is relative to the rectangle.
    QString user, page;
    QStringList ids;
    int property = -1;
    QVariant value;
    QVERIFY(ShapeDataConverter::fromShapeProperty(sent, user, page, ids, property, value));
    const QTransform step = value.value<QTransform>();
    QVERIFY(qAbs(step.dx() - (30 - 100) / 800.0) < 1e-6);
    QVERIFY(qAbs(step.dy() - (20 - 50) / 400.0) < 1e-6);
    const QString id = teacher.host.panel->getShapeIds().first();
    const QTransform moved = student.host.panel->currentPage()->logicalShapeById(id)->transform();
    QVERIFY2(qAbs(moved.dx() - 30) < 1e-3 && qAbs(moved.dy() - 20) < 1e-3,
             qPrintable(QStringLiteral("%1,%2").arg(moved.dx()).arg(moved.dy())));
    QCOMPARE(boardDifference(teacher.host.panel, student.host.panel), QString());
}

void TestTwoPanels::pictureShownAgainAfterAResize_data()
{
    QTest::addColumn<QSize>("studentSize");
    QTest::addColumn<bool>("answerAfterPicture");
    QTest::newRow("answer before the picture") << QSize(1520, 855) << false;
    QTest::newRow("answer after the picture") << QSize(1520, 855) << true;
    QTest::newRow("answer after the picture, 1.5% larger") << QSize(1300, 731) << true;
    QTest::newRow("answer before the picture, smaller") << QSize(1100, 619) << false;
}

void TestTwoPanels::pictureShownAgainAfterAResize()
{
    // A class return after a resize: each side's page picture is fetched
    // again at the window's new size and placed, and the same page is set
    // again; the student's board also lays the board's answer, fetched
    // before the picture came, laid before or after it.
    QFETCH(QSize, studentSize);
    QFETCH(bool, answerAfterPicture);
    const QSize drawnAt(1280, 720);
    const QSize teacherSize(1400, 788);
    StoredBoard stored;
    Side teacher("teacher");
    Side student("student");
    link(teacher.host.panel, student.host.panel);
    stored.storeFrom(teacher.host.panel);
    const auto turnBoth = [&](const QString &pageId, const QSize &teacherAt, const QSize &studentAt) {
        showPage(teacher.host.panel, pageId, teacherAt);
        showPage(student.host.panel, pageId, studentAt);
    };
    turnBoth(page1, drawnAt, drawnAt);
    dash(teacher.host, {200, 200});
    dash(teacher.host, {700, 450});
    turnBoth(page2, drawnAt, drawnAt);
    dash(teacher.host, {400, 300});
    turnBoth(page1, drawnAt, drawnAt);
    QCOMPARE(stored.size(), 3);

    for (auto [side, size] : {std::pair {&teacher, teacherSize}, std::pair {&student, studentSize}})
        side->host.panel->resize(size);
    const QList<LogicalShape *> answer
        = stored.answer(student.host.panel, page1) + stored.answer(student.host.panel, page2);
    if (!answerAfterPicture)
        lay(student.host.panel, answer);
    showPage(student.host.panel, page1, studentSize);
    if (answerAfterPicture)
        lay(student.host.panel, answer);
    showPage(teacher.host.panel, page1, teacherSize);

    // The teacher draws on, and moves a kept stroke.
    dash(teacher.host, {300, 550});
    dash(teacher.host, {900, 300});
    teacher.host.panel->setPenStatus(PenStatusSelect);
    teacher.host.press({260, 230});
    teacher.host.move({280, 250});
    teacher.host.move({300, 260});
    teacher.host.release({300, 260});
    QCOMPARE(stored.size(), 5);

    // Then a page turn there and back.
    for (const QString &pageId : {page1, page2, page1}) {
        if (pageId != student.host.panel->currentPage()->id())
            turnBoth(pageId, teacherSize, studentSize);
        for (auto [side, size] : {std::pair {&teacher, teacherSize}, std::pair {&student, studentSize}}) {
            const QString misplaced = stored.misplacedOn(side->host.panel, size);
            QVERIFY2(misplaced.isEmpty(), qPrintable(userOf(side->host.panel) + " on " + pageId + ": " + misplaced));
            const QString changed = stored.differenceFrom(side->host.panel);
            QVERIFY2(changed.isEmpty(), qPrintable(userOf(side->host.panel) + ": " + changed));
        }
    }
}

void TestTwoPanels::rectangleSetAgainAfterAResize()
{
    // A board without a picture sets its rectangle to the panel's new size
    // after each resize, while the view keeps the scale the resize gave it:
    // the page keeps the layout its strokes were drawn in, and what goes
    // and comes both ways is mapped with it.
    StoredBoard stored;
    Side teacher("teacher");
    Side student("student");
    link(teacher.host.panel, student.host.panel);
    link(student.host.panel, teacher.host.panel);
    stored.storeFrom(teacher.host.panel);
    stored.storeFrom(student.host.panel);
    dash(teacher.host, {200, 200});
    dash(student.host, {400, 300});

    student.host.panel->resize(1000, 750);
    student.host.panel->setNormalizeCoordinate(QRectF(0, 0, 1000, 750));
    dash(teacher.host, {300, 100});
    dash(student.host, {600, 200});

    QCOMPARE(stored.size(), 4);
    QCOMPARE(boardDifference(teacher.host.panel, student.host.panel, {"index"}), QString());
    for (DrawPanel *panel : {teacher.host.panel, student.host.panel})
        QVERIFY2(stored.differenceFrom(panel).isEmpty(),
                 qPrintable(userOf(panel) + ": " + stored.differenceFrom(panel)));
}

void TestTwoPanels::returnAtAnotherSizeKeepsTheLook_data()
{
    QTest::addColumn<QSize>("returnSize");
    QTest::addColumn<bool>("answerAfterPicture");
    QTest::newRow("larger, answer after the picture") << QSize(1500, 844) << true;
    QTest::newRow("larger, answer before the picture") << QSize(1500, 844) << false;
    QTest::newRow("smaller, answer after the picture") << QSize(700, 394) << true;
    QTest::newRow("smaller, answer before the picture") << QSize(700, 394) << false;
}

void TestTwoPanels::returnAtAnotherSizeKeepsTheLook()
{
    // The student's window resized in class, the class back at that size,
    // then the window at its first size again: at each size the board looks
    // as it did there before the return, widths and texts as well as places,
    // and as the teacher's board of that size, the later strokes of both
    // included; no record changes.
    QFETCH(QSize, returnSize);
    QFETCH(bool, answerAfterPicture);
    const QSize drawnAt(1280, 720);
    StoredBoard stored;
    Side teacher("teacher");
    Side student("student");
    link(teacher.host.panel, student.host.panel);
    link(student.host.panel, teacher.host.panel);
    stored.storeFrom(teacher.host.panel);
    stored.storeFrom(student.host.panel);
    for (Side *side : {&teacher, &student}) {
        showPage(side->host.panel, page1, drawnAt);
        side->host.panel->setPenWidth(12);
    }
    dash(teacher.host, {200, 200});
    dash(teacher.host, {700, 450});
    typeText(teacher.host, {300, 500}, "Lines and words");
    QCOMPARE(stored.size(), 3);
    const int inkDrawnAt = inkAt(student.host.panel, drawnAt);
    QCOMPARE(inkDifference(inkDrawnAt, inkAt(teacher.host.panel, drawnAt)), QString());

    student.host.panel->resize(returnSize);
    const int inkThere = inkAt(student.host.panel, returnSize);
    const QList<LogicalShape *> answer = stored.answer(student.host.panel, page1);
    if (!answerAfterPicture)
        lay(student.host.panel, answer);
    showPage(student.host.panel, page1, returnSize);
    if (answerAfterPicture)
        lay(student.host.panel, answer);
    QCOMPARE(inkDifference(inkAt(student.host.panel, returnSize), inkThere), QString());

    dash(teacher.host, {900, 300});
    dash(student.host, {400, 100});
    student.host.panel->resize(drawnAt);
    for (const QString &pageId : {page1, page2, page1}) {
        if (pageId != student.host.panel->currentPage()->id()) {
            for (Side *side : {&teacher, &student})
                showPage(side->host.panel, pageId, drawnAt);
        }
        QCOMPARE(inkDifference(inkAt(student.host.panel, drawnAt), inkAt(teacher.host.panel, drawnAt)), QString());
        const QString misplaced = stored.misplacedOn(student.host.panel, drawnAt);
        QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
        for (Side *side : {&teacher, &student}) {
            const QString changed = stored.differenceFrom(side->host.panel);
            QVERIFY2(changed.isEmpty(), qPrintable(userOf(side->host.panel) + ": " + changed));
        }
    }
}

QTEST_MAIN(TestTwoPanels)
#include "tst_twopanels.moc"
