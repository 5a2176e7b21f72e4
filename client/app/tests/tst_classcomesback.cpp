// A teacher's and a student's OrbiClient in class when the lesson services
// go away and come back: killed and started again as a restarted server is
// (on the same ports, data folder and key), or stopped, their sockets open
// and nothing answering, as a hung server or a path that drops every packet,
// and then let go on. Nobody touches anything under the reconnect mask; each
// client comes back into the class by itself, with the other's sound, and a
// stroke the teacher draws then reaches the student's board. What the teacher
// drew while the stopped services were not yet noticed is not lost, and both
// check in once back. Under the mask the class only darkens: no part of it
// turns black, neither while the services are away nor after they return.
// A student whose window was smaller through the return and is given its
// first size again sees every stroke where and as wide as the teacher does.
#include "lessonclient.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QLineF>
#include <QPolygonF>
#include <QScopeGuard>
#include <QtTest>

#include <cmath>
#include <limits>

#include <signal.h>

namespace {

const QString kRoom = QStringLiteral("R1001");
const QString kBoard = QStringLiteral("D1001");
// The check-in card's cross while it asks the services' time, before it offers the check-in.
const QColor kCardCross(255, 72, 49);
// The title bar's check-in button, in each side's colour.
const QColor kTeacherTitleButton(70, 69, 255);
const QColor kStudentTitleButton(255, 137, 46);
const QString kBoardFile = QStringLiteral("/services/boards/R1001/0-D1001");
// How far a stroke's ink may lie from the line through its points.
constexpr double kInkReach = 8;
// The page where nothing is drawn.
const QColor kPaper(255, 255, 255);
// How much wider or narrower than on the teacher's board a stroke may show
// on the student's of the same size, whose edges fall on other fractions of
// a pixel. Lines left in the units of a layout a fifth smaller are a quarter
// too wide.
constexpr double kWidthTolerance = 0.05;
// How long the services stay stopped: well past the clients' silence limit,
// so that their attempts to come back meet the stopped services too.
constexpr int kStoppedMs = 20000;

// Nothing the class shows is pure black, dimmed or not (the test pattern's
// black is studio black), so a block of it is the window's own ground
// showing through where nothing was drawn, or the mask laid over itself.
constexpr int kCell = 8;
// A block of the class this large that turns pure black fails the test.
constexpr int kLargeBlack = 32;
// How long both classes are watched for black once the mask is gone.
constexpr int kWatchAfterReturnMs = 4000;
bool pureBlack(QRgb pixel)
{
    return qRed(pixel) <= 2 && qGreen(pixel) <= 2 && qBlue(pixel) <= 2;
}

// Whether most of a cell of the picture is pure black.
bool blackCell(const QImage &image, int cellX, int cellY)
{
    int black = 0;
    for (int y = cellY * kCell; y < (cellY + 1) * kCell; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = cellX * kCell; x < (cellX + 1) * kCell; ++x)
            black += pureBlack(line[x]);
    }
    return black * 10 >= kCell * kCell * 9;
}

// The bounding box of the largest connected block of the area that is pure
// black now and was not in the picture before, in cells of kCell pixels.
QRect newBlackBlock(const QImage &before, const QImage &now, const QRect &area)
{
    const QRect inside = area.intersected(before.rect()).intersected(now.rect());
    // The cells wholly inside.
    const int firstX = (inside.left() + kCell - 1) / kCell;
    const int firstY = (inside.top() + kCell - 1) / kCell;
    const int columns = (inside.right() + 1) / kCell - firstX;
    const int rows = (inside.bottom() + 1) / kCell - firstY;
    if (columns <= 0 || rows <= 0)
        return QRect();
    QVector<char> turned(columns * rows, 0);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            turned[row * columns + column]
                = blackCell(now, firstX + column, firstY + row) && !blackCell(before, firstX + column, firstY + row);
    QRect largest;
    int largestCells = 0;
    QVector<int> stack;
    for (int start = 0; start < turned.size(); ++start) {
        if (turned[start] != 1)
            continue;
        QRect block;
        int cells = 0;
        turned[start] = 2;
        stack = {start};
        while (!stack.isEmpty()) {
            const int at = stack.takeLast();
            const int row = at / columns;
            const int column = at % columns;
            block |= QRect((firstX + column) * kCell, (firstY + row) * kCell, kCell, kCell);
            ++cells;
            const int next[4] = {column > 0 ? at - 1 : -1, column + 1 < columns ? at + 1 : -1,
                                 row > 0 ? at - columns : -1, row + 1 < rows ? at + columns : -1};
            for (int neighbour : next) {
                if (neighbour >= 0 && turned[neighbour] == 1) {
                    turned[neighbour] = 2;
                    stack << neighbour;
                }
            }
        }
        if (cells > largestCells) {
            largestCells = cells;
            largest = block;
        }
    }
    return largest;
}

// Where the two camera windows cover the class window's page.
QRect camerasOf(const QRect &window)
{
    return QRect(window.topLeft() + QPoint(0, kTitleBarHeight),
                 QSize(kCameraWindow.width(), 2 * kCameraWindow.height()));
}

// Where a point lies from the strokes: the stroke and the line between two
// neighbouring points of it (from the first, 0) nearest to it, and how far.
struct Nearest
{
    int stroke = -1;
    int line = -1;
    double distance = std::numeric_limits<double>::max();
};

Nearest nearestStroke(const QPointF &point, const QList<QPolygonF> &strokes)
{
    Nearest nearest;
    for (int s = 0; s < strokes.size(); ++s) {
        const QPolygonF &stroke = strokes[s];
        for (int i = 1; i < stroke.size(); ++i) {
            const QPointF along = stroke[i] - stroke[i - 1];
            const double length = QPointF::dotProduct(along, along);
            const double t
                = length > 0 ? qBound(0.0, QPointF::dotProduct(point - stroke[i - 1], along) / length, 1.0) : 0.0;
            const QPointF off = point - (stroke[i - 1] + t * along);
            const double away = std::sqrt(QPointF::dotProduct(off, off));
            if (away < nearest.distance)
                nearest = {s, i - 1, away};
        }
    }
    return nearest;
}

// How much of the pen's colour a pixel shows over the paper, from 0 to 1:
// its share in a blend of the two; 0 for a colour that is no such blend.
double inkOf(QRgb pixel, const QColor &pen)
{
    const int towardsPen[3] = {pen.red() - kPaper.red(), pen.green() - kPaper.green(), pen.blue() - kPaper.blue()};
    const int fromPaper[3] = {qRed(pixel) - kPaper.red(), qGreen(pixel) - kPaper.green(), qBlue(pixel) - kPaper.blue()};
    double along = 0;
    double squared = 0;
    for (int c = 0; c < 3; ++c) {
        along += fromPaper[c] * towardsPen[c];
        squared += towardsPen[c] * towardsPen[c];
    }
    if (squared <= 0 || along <= 0)
        return 0;
    const double share = qMin(1.0, along / squared);
    for (int c = 0; c < 3; ++c) {
        if (std::abs(fromPaper[c] - share * towardsPen[c]) > 40)
            return 0;
    }
    return share;
}

// How wide each stroke shows inside a page frame of the picture, in pixels:
// the pen's ink within kInkReach of the stroke and nearer to it than to any
// other, over the stroke's length. Only the lines between its inner points
// count: its ends are rounded and the student's board keeps the teacher's
// pointer over the last one.
QVector<double> shownWidths(const QImage &shot, const QRect &frame, const QRect &cameras,
                            const QList<QPolygonF> &strokes, const QColor &pen)
{
    const auto inner = [&](int stroke, int line) {
        return line > 0 && line < strokes[stroke].size() - 2;
    };
    QVector<double> ink(strokes.size(), 0.0);
    const QRect inside = frame.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto *pixels = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const double share = inkOf(pixels[x], pen);
            if (share <= 0 || cameras.contains(x, y))
                continue;
            const Nearest nearest = nearestStroke(QPointF(x, y), strokes);
            if (nearest.distance <= kInkReach && inner(nearest.stroke, nearest.line))
                ink[nearest.stroke] += share;
        }
    }
    QVector<double> widths;
    for (int s = 0; s < strokes.size(); ++s) {
        double length = 0;
        for (int i = 1; i < strokes[s].size(); ++i) {
            if (inner(s, i - 1))
                length += QLineF(strokes[s][i - 1], strokes[s][i]).length();
        }
        widths << (length > 0 ? ink[s] / length : 0.0);
    }
    return widths;
}

} // namespace

class TestClassComesBack : public InClassTest
{
    Q_OBJECT
public:
    TestClassComesBack()
        : InClassTest(QStringLiteral("comes_back"), LessonRun::AfterSignallingLogin)
    { }

private slots:
    void backInClassWhenTheServicesReturn_data();
    void backInClassWhenTheServicesReturn();

private:
    // How many shapes the services keep on the first page of the class's document.
    int storedShapes();
    // The page shows unmasked in the client's window.
    bool showsThePage(LessonClient &client, const QString &step);
    // Whether the student's board shows nine in ten of a stroke's points
    // changed since the picture before; *inked counts them.
    bool studentShows(const QList<QPoint> &stroke, const QImage &before, const QString &step, int *inked);
    // Opens the client's check-in card from its title bar and checks in.
    void checkIn(LessonClient &client);
    // Keeps the largest block of the client's class that turned pure black in
    // the picture since its picture in class at the row's start.
    void lookForBlack(LessonClient &client, const QImage &shot, const QString &step);
    // Takes both clients' pictures and looks for black in them, again and
    // again for that long.
    void watchForBlack(const QString &step, qint64 forMs);
    // Gives the student's window that size and waits for its page frame to
    // follow; the screenshots are named after the step.
    bool resizeStudentWindow(const QSize &size, const QString &step, QString *error);
    // Every stroke the teacher drew, moved from the teacher's page in class
    // onto a page frame.
    QList<QPolygonF> drawnOn(const QRect &frame) const;
    // Where the student's board differs from the teacher's, as text; empty
    // when it does not: every stroke the teacher drew in the lesson, moved
    // from the teacher's page into the student's, shows in the pen's colour
    // at nine in ten of its points, and that colour shows nowhere else on
    // the student's page but where it did in the picture before.
    QString boardDifference(const QImage &studentBefore, const QString &step);
    // Where the strokes on the student's board are wider or narrower than on
    // the teacher's, as text; empty when each shows as wide on both, in
    // proportion to the page frames. *measured lists the widths either way.
    QString widthDifference(const QString &step, QString *measured);
    // The colour of the teacher's pen as the services keep its strokes;
    // invalid when they keep none.
    QColor savedPen() const;

    QHash<LessonClient *, QImage> m_inClass;
    // The teacher's page frame in that picture.
    QRect m_teacherFrame;
    // Every stroke the teacher drew, as its screen points.
    QList<QList<QPoint>> m_drawn;
    QRect m_black; // the largest block that turned black
    QString m_blackAt; // where and when
};

int TestClassComesBack::storedShapes()
{
    return storedShapeIds(m_run.state(), kRoom, kBoard, 0).size();
}

bool TestClassComesBack::showsThePage(LessonClient &client, const QString &step)
{
    QImage shot;
    const bool shows = client.showsThePage(screenshotPath(client.role(), step), &shot);
    lookForBlack(client, shot, step);
    return shows;
}

bool TestClassComesBack::studentShows(const QList<QPoint> &stroke, const QImage &before, const QString &step,
                                      int *inked)
{
    const QPoint shift = m_run.student()->windowRect().topLeft() - m_run.teacher()->windowRect().topLeft();
    const QImage after = m_run.student()->screenshot(screenshotPath(QStringLiteral("student"), step));
    return showsStroke(after, before, stroke, shift, inked);
}

void TestClassComesBack::checkIn(LessonClient &client)
{
    const bool teacher = &client == m_run.teacher();
    const QRect window = client.windowRect();
    const QRect titleBar(window.topLeft(), QSize(window.width() / 2, kTitleBarHeight));
    QRect button;
    QVERIFY2(waitUntil([&] {
                 const QImage shot = client.screenshot(screenshotPath(client.role(), QStringLiteral("title_bar")));
                 button = boxOf(shot, titleBar, teacher ? kTeacherTitleButton : kStudentTitleButton, 25);
                 return button.width() > 20;
             }),
             qPrintable(client.role() + ": no check-in button in the title bar"));
    QVERIFY(client.click(button.center()));
    // The card asks the services' time first, with a cross, and offers the
    // check-in once they answer.
    const QPoint action = window.center() + kCheckInCardActionFromCentre;
    const QRect card(window.center() - QPoint(200, 240), QSize(400, 400));
    QVERIFY2(waitUntil([&] {
                 const QImage shot = client.screenshot(screenshotPath(client.role(), QStringLiteral("card")));
                 return boxOf(shot, QRect(action - QPoint(6, 6), QSize(13, 13)),
                              teacher ? kTeacherCheckInButton : kStudentCheckInButton, 25)
                            .isValid()
                     && !boxOf(shot, card, kCardCross, 20).isValid();
             }),
             qPrintable(client.role() + ": the check-in card did not offer the check-in"));
    const int successes = client.logText().count(QStringLiteral("#pushCard Success"));
    QVERIFY(client.click(action));
    QVERIFY2(waitUntil([&] { return !m_run.checkInsOf(client.role()).isEmpty(); }),
             qPrintable(client.role() + ": the services have no check-in"));
    QVERIFY2(waitUntil([&] { return client.logText().count(QStringLiteral("#pushCard Success")) > successes; }),
             qPrintable(client.role() + ": the check-in's answer never came"));
    // The card stays, saying so, over the page the teacher draws on next.
    QString error;
    QVERIFY2(client.closeCheckInCard(&error), qPrintable(error));
}

void TestClassComesBack::lookForBlack(LessonClient &client, const QImage &shot, const QString &step)
{
    const QImage inClass = m_inClass.value(&client);
    if (inClass.isNull() || shot.isNull())
        return;
    const QRect classroom = client.windowRect().adjusted(0, kTitleBarHeight, 0, 0);
    const QRect block = newBlackBlock(inClass, shot, classroom);
    if (block.width() * block.height() <= m_black.width() * m_black.height())
        return;
    m_black = block;
    const QString file = screenshotPath(client.role(), QStringLiteral("black_") + step);
    m_blackAt = QStringLiteral("%1, %2 (%3)").arg(client.role(), step, file);
    shot.save(file);
}

void TestClassComesBack::watchForBlack(const QString &step, qint64 forMs)
{
    QElapsedTimer watching;
    watching.start();
    do {
        for (LessonClient *client : m_run.clients())
            lookForBlack(*client, client->screenshot(screenshotPath(client->role(), step)), step);
    } while (watching.elapsed() < forMs);
}

bool TestClassComesBack::resizeStudentWindow(const QSize &size, const QString &step, QString *error)
{
    LessonClient &student = *m_run.student();
    QString id;
    QRect window;
    if (!student.window(&id, &window)) {
        *error = QStringLiteral("the student shows no window");
        return false;
    }
    const QRect frameBefore
        = pageFrame(student.screenshot(screenshotPath(student.role(), QStringLiteral("before_") + step)), window);
    if (!student.xdotool(
            {QStringLiteral("windowsize"), id, QString::number(size.width()), QString::number(size.height())})) {
        *error = QStringLiteral("xdotool did not resize the student's window");
        return false;
    }
    // The page keeps its share of the window's width, give or take what the
    // camera windows beside it keep.
    const double wanted = frameBefore.width() * double(size.width()) / window.width();
    QRect resized;
    QRect frame;
    if (waitUntil([&] {
            resized = student.windowRect();
            frame = pageFrame(student.screenshot(screenshotPath(student.role(), step)), resized);
            return resized.size() == size && std::abs(frame.width() - wanted) < wanted / 20;
        }))
        return true;
    *error = QStringLiteral("the student's window is %1 x %2 px, its page frame %3 px wide, %4 px before the resize")
                 .arg(resized.width())
                 .arg(resized.height())
                 .arg(frame.width())
                 .arg(frameBefore.width());
    return false;
}

QList<QPolygonF> TestClassComesBack::drawnOn(const QRect &frame) const
{
    const double scale = double(frame.width()) / m_teacherFrame.width();
    QList<QPolygonF> strokes;
    for (const QList<QPoint> &drawn : m_drawn) {
        QPolygonF stroke;
        for (const QPoint &point : drawn)
            stroke << frame.topLeft() + QPointF(point - m_teacherFrame.topLeft()) * scale;
        strokes << stroke;
    }
    return strokes;
}

QString TestClassComesBack::boardDifference(const QImage &studentBefore, const QString &step)
{
    const QColor pen = savedPen();
    if (!pen.isValid())
        return QStringLiteral("the services keep no stroke");
    const QRect window = m_run.student()->windowRect();
    const QImage shot = m_run.student()->screenshot(screenshotPath(QStringLiteral("student"), step));
    const QRect frame = pageFrame(shot, window);
    if (m_teacherFrame.width() < 200 || frame.width() < 200)
        return QStringLiteral("no page frame in the pictures");
    const QList<QPolygonF> strokes = drawnOn(frame);
    for (int i = 0; i < strokes.size(); ++i) {
        int inked = 0;
        for (const QPointF &point : strokes[i])
            inked += boxOf(shot, QRect(point.toPoint() - QPoint(4, 4), QSize(9, 9)), pen, 40).isValid();
        if (inked * 10 < strokes[i].size() * 9)
            return QStringLiteral("stroke %1 shows at %2 of its %3 points")
                .arg(i + 1)
                .arg(inked)
                .arg(strokes[i].size());
    }
    const QRect cameras = camerasOf(window);
    int stray = 0;
    QPoint first;
    for (int y = frame.top(); y <= frame.bottom(); ++y) {
        for (int x = frame.left(); x <= frame.right(); ++x) {
            if (cameras.contains(x, y) || !near(shot.pixel(x, y), pen, 40) || near(studentBefore.pixel(x, y), pen, 40))
                continue;
            if (nearestStroke(QPointF(x, y), strokes).distance <= kInkReach)
                continue;
            if (stray++ == 0)
                first = QPoint(x, y);
        }
    }
    if (stray > 0)
        return QStringLiteral("%1 px of the pen's colour away from every stroke, the first at (%2, %3)")
            .arg(stray)
            .arg(first.x())
            .arg(first.y());
    return QString();
}

QString TestClassComesBack::widthDifference(const QString &step, QString *measured)
{
    const QColor pen = savedPen();
    if (!pen.isValid())
        return QStringLiteral("the services keep no stroke");
    QHash<LessonClient *, QRect> frames;
    QHash<LessonClient *, QVector<double>> widths;
    for (LessonClient *client : m_run.clients()) {
        const QRect window = client->windowRect();
        const QImage shot = client->screenshot(screenshotPath(client->role(), step));
        const QRect frame = pageFrame(shot, window);
        if (frame.width() < 200)
            return QStringLiteral("no page frame in the %1's picture").arg(client->role());
        frames.insert(client, frame);
        widths.insert(client, shownWidths(shot, frame, camerasOf(window), drawnOn(frame), pen));
    }
    const QVector<double> &teacher = widths.value(m_run.teacher());
    const QVector<double> &student = widths.value(m_run.student());
    const double scale = double(frames.value(m_run.teacher()).width()) / frames.value(m_run.student()).width();
    QStringList strokes;
    bool differ = false;
    for (int i = 0; i < teacher.size(); ++i) {
        const double ratio = teacher[i] > 0 ? student[i] * scale / teacher[i] : 0;
        differ = differ || std::abs(ratio - 1) > kWidthTolerance;
        strokes << QStringLiteral("stroke %1 %2 px on the student's board, %3 px on the teacher's (x%4)")
                       .arg(i + 1)
                       .arg(student[i] * scale, 0, 'f', 2)
                       .arg(teacher[i], 0, 'f', 2)
                       .arg(ratio, 0, 'f', 3);
    }
    *measured = strokes.join(QStringLiteral("; "));
    return differ ? QStringLiteral("the strokes show at other widths: ") + *measured : QString();
}

QColor TestClassComesBack::savedPen() const
{
    const QList<QJsonObject> records = savedBoardRecords(m_run.dir() + kBoardFile, 0);
    return records.isEmpty() ? QColor() : QColor(records.first().value(QStringLiteral("penColor")).toString());
}

void TestClassComesBack::backInClassWhenTheServicesReturn_data()
{
    QTest::addColumn<bool>("stopped"); // else killed and started again
    // Each row's stroke after the return on a part of the page of its own.
    QTest::addColumn<QPoint>("strokeFromCentre");
    // The student's window is resized in class and its board compared with the teacher's.
    QTest::addColumn<bool>("studentResized");
    QTest::newRow("restarted") << false << QPoint(-160, -60) << false;
    QTest::newRow("stopped") << true << QPoint(-160, -140) << false;
    QTest::newRow("restarted, the student's window resized") << false << QPoint(100, 60) << true;
}

void TestClassComesBack::backInClassWhenTheServicesReturn()
{
    QFETCH(bool, stopped);
    QFETCH(QPoint, strokeFromCentre);
    QFETCH(bool, studentResized);
    const QList<quint32> uids {m_run.teacher()->rtcUid(), m_run.student()->rtcUid()};
    QVERIFY(uids.first() && uids.last());
    QVERIFY2(waitUntil([&] { return m_run.relaysFrom(uids, QStringLiteral("audio")); }), "no sound went both ways");
    QString error;
    const QSize studentFirstSize = m_run.student()->windowRect().size();
    const QImage studentAtFirstSize
        = m_run.student()->screenshot(screenshotPath(QStringLiteral("student"), QStringLiteral("first_size")));
    if (studentResized)
        QVERIFY2(resizeStudentWindow(studentFirstSize * 4 / 5, QStringLiteral("resized"), &error), qPrintable(error));
    m_inClass.clear();
    m_black = QRect();
    for (LessonClient *client : m_run.clients()) {
        QVERIFY2(waitUntil([&] { return showsThePage(*client, QStringLiteral("before")); }),
                 qPrintable(client->role() + " shows no page"));
        m_inClass.insert(client, client->screenshot(screenshotPath(client->role(), QStringLiteral("in_class"))));
    }
    m_teacherFrame = pageFrame(m_inClass.value(m_run.teacher()), m_run.teacher()->windowRect());

    // Stopped as a server is for a restart; the clients keep their addresses
    // and key, which the restarted services take again.
    const QStringList sameAddresses = m_run.sameAddresses();
    QVERIFY(!sameAddresses.isEmpty());
    const int backBefore = m_run.logCount(kBackInClass);
    const QHash<LessonClient *, int> lostBefore {{m_run.teacher(), m_run.teacher()->logText().count(kLost)},
                                                 {m_run.student(), m_run.student()->logText().count(kLost)}};
    const auto heardBefore = [&](LessonClient *client) {
        const quint32 other = client == m_run.teacher() ? uids.last() : uids.first();
        return client->logText().count(QStringLiteral("#onFirstRemoteAudioFrame:%1").arg(other));
    };
    const QHash<LessonClient *, int> heard {{m_run.teacher(), heardBefore(m_run.teacher())},
                                            {m_run.student(), heardBefore(m_run.student())}};
    const QHash<quint32, int> soundBefore = stopped ? m_run.relayed(QStringLiteral("audio")) : QHash<quint32, int>();
    const QRect teacherWindow = m_run.teacher()->windowRect();
    const QRect studentWindow = m_run.student()->windowRect();
    QVERIFY(teacherWindow.isValid() && studentWindow.isValid());
    // Else the student's screen shows a stroke where the teacher's does, moved with the window.
    QVERIFY(studentResized || studentWindow.size() == teacherWindow.size());
    const auto strokeFrom = [&](const QPoint &offset) {
        QList<QPoint> stroke;
        const QPoint from = teacherWindow.center() + offset;
        for (int i = 0; i <= 16; ++i)
            stroke << from + QPoint(i * 20, i * 7);
        return stroke;
    };
    const QList<QPoint> strokeMeanwhile = strokeFrom(QPoint(-160, 80));
    const QImage studentInClass = m_inClass.value(m_run.student());
    if (studentResized) {
        // A stroke the student's board keeps through the return.
        const int shapesBefore = storedShapes();
        m_drawn << strokeFrom(strokeFromCentre - QPoint(0, 290));
        QVERIFY(m_run.teacher()->drag(m_drawn.last()));
        QVERIFY2(waitUntil([&] { return storedShapes() > shapesBefore; }), "the services kept no stroke");
        QVERIFY2(waitUntil([&] { return (error = boardDifference(studentInClass, "kept")).isEmpty(); }),
                 qPrintable("the student's board before the outage: " + error));
    }
    const int shapesBeforeOutage = storedShapes();
    const QImage studentBeforeOutage
        = m_run.student()->screenshot(screenshotPath(QStringLiteral("student"), QStringLiteral("before_outage")));

    const pid_t services = pid_t(m_run.services().processId());
    // Let go on however this row ends: stopped services would hold every
    // later step up.
    const auto goOn = qScopeGuard([stopped, services] {
        if (stopped)
            ::kill(services, SIGCONT);
    });
    QElapsedTimer sinceOutage;
    sinceOutage.start();
    if (stopped) {
        ::kill(services, SIGSTOP);
        // The teacher draws before either client can tell the services are gone.
        QVERIFY(m_run.teacher()->drag(strokeMeanwhile));
        m_drawn << strokeMeanwhile;
        QVERIFY2(m_run.teacher()->logText().count(kLost) == lostBefore.value(m_run.teacher()),
                 "the teacher's class was masked before the stroke was drawn");
    } else {
        QVERIFY(m_run.endServices(SIGTERM));
    }
    qint64 lastMaskedMs = 0;
    for (LessonClient *client : m_run.clients()) {
        QVERIFY2(waitUntil([&] { return client->logText().count(kLost) > lostBefore.value(client); }),
                 qPrintable(client->role() + " never noticed the services went"));
        lastMaskedMs = sinceOutage.elapsed();
        QVERIFY2(waitUntil([&] { return !showsThePage(*client, QStringLiteral("masked")); }),
                 qPrintable(client->role() + " shows the page unmasked with the services gone"));
    }

    if (stopped) {
        watchForBlack(QStringLiteral("masked"), qMax<qint64>(0, kStoppedMs - sinceOutage.elapsed()));
        ::kill(services, SIGCONT);
    } else {
        QVERIFY2(m_run.startServicesAgain(sameAddresses, &error), qPrintable(error));
    }
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    QVERIFY2(waitUntil([&] { return m_run.logCount(kBackInClass) >= backBefore + 2; }),
             "a client did not come back into the class");
    const qint64 signallingBackMs = sinceReturn.elapsed();
    for (LessonClient *client : m_run.clients())
        QVERIFY2(waitUntil([&] { return showsThePage(*client, QStringLiteral("back")); }),
                 qPrintable(client->role() + " still shows the mask"));
    const qint64 unmaskedMs = sinceReturn.elapsed();
    watchForBlack(QStringLiteral("after_return"), kWatchAfterReturnMs);
    QVERIFY2(m_black.width() < kLargeBlack || m_black.height() < kLargeBlack,
             qPrintable(QStringLiteral("a block of %1 x %2 px of the class at (%3, %4) turned pure black: %5")
                            .arg(m_black.width())
                            .arg(m_black.height())
                            .arg(m_black.x())
                            .arg(m_black.y())
                            .arg(m_blackAt)));
    QVERIFY2(waitUntil([&] { return m_run.relaysFrom(uids, QStringLiteral("audio"), soundBefore); }),
             "no sound went both ways after the return");
    for (LessonClient *client : m_run.clients()) {
        QVERIFY2(waitUntil([&] { return heardBefore(client) > heard.value(client); }),
                 qPrintable(client->role() + " heard nothing after the return"));
    }
    const qint64 soundBackMs = sinceReturn.elapsed();

    int inked = 0;
    if (stopped) {
        QVERIFY2(waitUntil([&] { return storedShapes() > shapesBeforeOutage; }),
                 "the services did not keep the stroke drawn while they were stopped");
        QVERIFY2(waitUntil([&] {
                     return studentShows(strokeMeanwhile, studentBeforeOutage, QStringLiteral("stroke_meanwhile"),
                                         &inked);
                 }),
                 qPrintable(QStringLiteral("the student's board shows %1 of the stroke's %2 points drawn while the "
                                           "services were stopped")
                                .arg(inked)
                                .arg(strokeMeanwhile.size())));
    }

    if (studentResized)
        QVERIFY2(waitUntil([&] { return (error = boardDifference(studentInClass, "returned")).isEmpty(); }),
                 qPrintable("the student's board after the return: " + error));

    // The teacher draws across the page: the services keep the stroke and
    // the student's board shows it.
    const int shapesBefore = storedShapes();
    const QImage studentBefore
        = m_run.student()->screenshot(screenshotPath(QStringLiteral("student"), "before_stroke"));
    const QList<QPoint> stroke = strokeFrom(strokeFromCentre);
    QVERIFY(m_run.teacher()->drag(stroke));
    m_drawn << stroke;
    QVERIFY2(waitUntil([&] { return storedShapes() > shapesBefore; }), "the services kept no stroke");
    if (studentResized) {
        QVERIFY2(waitUntil([&] { return (error = boardDifference(studentInClass, "stroke")).isEmpty(); }),
                 qPrintable("the student's board after a stroke: " + error));
    } else {
        QVERIFY2(waitUntil([&] { return studentShows(stroke, studentBefore, QStringLiteral("stroke"), &inked); }),
                 qPrintable(QStringLiteral("the student's board shows %1 of the stroke's %2 points")
                                .arg(inked)
                                .arg(stroke.size())));
    }
    const qint64 boardBackMs = sinceReturn.elapsed();
    if (studentResized) {
        // The page laid out anew at the smaller size is shown larger again.
        QVERIFY2(resizeStudentWindow(studentFirstSize, QStringLiteral("resized_back"), &error), qPrintable(error));
        QVERIFY2(waitUntil([&] { return (error = boardDifference(studentAtFirstSize, "first_size_again")).isEmpty(); }),
                 qPrintable("the student's board at its first size again: " + error));
        QString widths;
        QVERIFY2(waitUntil([&] { return (error = widthDifference("widths", &widths)).isEmpty(); }),
                 qPrintable("the student's board at its first size again: " + error));
        qInfo("%s: stroke widths at the first size again: %s", QTest::currentDataTag(), qPrintable(widths));
    }
    if (stopped) {
        for (LessonClient *client : m_run.clients()) {
            checkIn(*client);
            if (QTest::currentTestFailed())
                return;
        }
    }
    qInfo("%s: both masked %lld ms after the services went; after their return: class joined in %lld ms, mask gone "
          "in %lld ms, sound both ways in %lld ms, board stroke at the student's in %lld ms; largest block turned "
          "black %d x %d px",
          QTest::currentDataTag(), lastMaskedMs, signallingBackMs, unmaskedMs, soundBackMs, boardBackMs,
          m_black.width(), m_black.height());
}

QTEST_GUILESS_MAIN(TestClassComesBack)
#include "tst_classcomesback.moc"
