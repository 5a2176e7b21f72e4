// A page turn on a full board in the real client, as a teacher and a student
// meet it: a teacher's and a student's OrbiClient in class through the
// lesson services, each on an X server of its own, driven with xdotool as
// the whole-app tests drive them, but with the camera at a person's 15
// pictures a second (the tests' 5 would spare the GUI thread two thirds of
// the video it composes). The room's document has 2 000 quick strokes on
// each of its three pages, kept in the services' board file before they
// start, so the clients fetch them as they fetch a lesson's board.
//
// The teacher turns back and forth between the first two pages with the
// page bar's buttons, then on to the third. A turn lasts, on each client,
// from the click as the teacher's client took it (its log's line of the
// turn; xdotool takes 60-170 ms to start and send a click, none of which a
// person's click takes) until the client's screen, read from its X server,
// shows the new page whole: its picture and every one of its strokes. The
// first time a page shows, that is checked stroke by stroke once the board
// stands still; the board as it then stood is what later turns to the page
// must show, and a turn counts from the first read that shows it, once it
// stayed so for half a second. A board that stands still short of the page
// (a spinner over the old one, say) is no page shown.
//
// Beside the turns, in the same run: one plain pass of the page, a bare
// antialiased QPainter polyline per stroke through its points, in its own
// pen, at the size the teacher's board shows them, into an image.
//
// Figures: each client's median and worst turn between the first two pages,
// less the page view's wait before it looks at a page's picture (200 ms,
// which a turn keeps whatever the page holds), over the plain pass. Goals:
// the median within 3x, the worst within 6x. The first showings of the second
// and third pages are reported beside them.
#include "lessonclient.h"
#include "pagestrokes.h"
#include "percentiles.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "screenarea.h"

#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kStrokes = 2000;
constexpr int kPages = 3;
constexpr int kTurns = 20;
constexpr int kPlainPasses = 5; // after each turn
// A person's client sends its camera at up to this many pictures a second (the shipped default).
const QStringList kPersonsFrameRate {QStringLiteral("--client-setting"), QStringLiteral("Rtc/maxFps=15")};
// A page shown for the first time is judged once the board has not changed for this long.
constexpr int kStillMs = 1500;
// A page shown before counts as shown once the board has shown it whole for this long.
constexpr int kHeldMs = 500;
// Pixels a page shown again may differ from how it showed first (antialiasing).
constexpr int kShownAgainTolerance = 20;
constexpr int kTurnLimitMs = 30000;
// The page view's wait before it looks at the page's picture (DocPageWidget::kLoadDelayMs).
constexpr double kPictureWaitMs = 200;
const QString kRoom = QStringLiteral("R1001");
const QString kBoard = QStringLiteral("D1001");
const QString kTeacherId = QStringLiteral("teacher01@orbi.example");
// The board's background, as the clients' screens show it.
const QColor kBoardBackground(38, 41, 50);

// Red marks the benchmark adds to each page above its strokes, where no
// camera or bar lies: where they show tells where the board maps the page.
// Two lie level, two one above the other, in the page's coordinates.
const QList<QPointF> kMarks {{600, 300}, {1880, 300}, {1200, 40}, {1200, 1040}};
const QColor kMarkColour(255, 0, 0);

using Records = QList<QPair<QString, QByteArray>>;

// The records of a page's quick strokes and marks, as the teacher's board
// stores them: mapped into the unit square from a page of pagestrokes::pageRect.
Records recordsOf(int page)
{
    const QString pageId = kBoard + QString::number(page);
    std::vector<std::unique_ptr<LogicalShape>> shapes
        = pagestrokes::penShapes(kTeacherId, pageId, pagestrokes::quickStrokes(kStrokes, 11 + 12 * page));
    QList<QPolygonF> marks;
    for (const QPointF &mark : kMarks)
        marks << QPolygonF({mark - QPointF(4, 0), mark, mark + QPointF(4, 0)});
    for (std::unique_ptr<LogicalShape> &mark :
         pagestrokes::penShapes(kTeacherId, pageId + QStringLiteral("m"), marks)) {
        mark->setPageId(pageId);
        mark->setPenColor(kMarkColour);
        mark->setPenWidth(8);
        shapes.push_back(std::move(mark));
    }
    Records records;
    for (const std::unique_ptr<LogicalShape> &shape : shapes) {
        shape->normalizeMapTo(pagestrokes::pageRect);
        records << qMakePair(shape->id(), ShapeDataConverter::toByteArray(shape.get()));
    }
    return records;
}

// The board file of the room's document, as the services keep it.
bool plantBoard(const QString &servicesDir, const QList<Records> &pages, QString *error)
{
    const QString folder = servicesDir + QStringLiteral("/boards/") + kRoom;
    QFile file(folder + QStringLiteral("/0-") + kBoard + QStringLiteral(".json"));
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the board file ") + file.fileName();
        return false;
    }
    QJsonObject board;
    for (int page = 0; page < pages.size(); ++page) {
        QJsonArray shapes;
        for (const auto &record : pages[page])
            shapes.append(QJsonObject {{record.first, QString::fromUtf8(record.second)}});
        board.insert(QString::number(page), shapes);
    }
    file.write(QJsonDocument(board).toJson(QJsonDocument::Compact));
    return file.flush();
}

// A stroke as a plain pass draws it and as a board must show it.
struct PlainStroke
{
    QPolygonF points;
    QPen pen;
};

// The page's strokes at a size, from their records.
std::vector<PlainStroke> plainStrokes(const Records &records, const QSizeF &size)
{
    std::vector<PlainStroke> strokes;
    for (const auto &record : records) {
        const std::unique_ptr<LogicalShape> shape(
            ShapeDataConverter::fromByteArray(record.second, QRectF(QPointF(0, 0), size)));
        if (!shape)
            return {};
        PlainStroke stroke {{}, QPen(shape->penColor(), shape->penWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)};
        for (const PointData &point : shape->pointList())
            stroke.points << point.pointF();
        strokes.push_back(stroke);
    }
    return strokes;
}

// One plain pass: a bare antialiased polyline per stroke.
void paintPlainly(QImage &image, const std::vector<PlainStroke> &strokes)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const PlainStroke &stroke : strokes) {
        painter.setPen(stroke.pen);
        painter.drawPolyline(stroke.points);
    }
}

// What a page must show on a client's board to count as shown whole: ink
// along every one of its strokes, and its picture in the page's frame.
class PageLook
{
public:
    PageLook(const Records &records, const QImage &picture)
        : m_strokes(plainStrokes(records, pagestrokes::pageRect.size()))
        , m_picture(picture)
    { }

    // Empty when the board (a picture of it, its live cells) shows the page whole; else what it lacks.
    QString lacks(const QImage &shown, const QImage &liveCells) const
    {
        QTransform toBoard;
        if (!findMarks(shown, liveCells, &toBoard))
            return QStringLiteral("the page's marks do not show");
        int missing = 0;
        int judged = 0;
        for (const PlainStroke &stroke : m_strokes) {
            int points = 0;
            int inked = 0;
            for (const QPointF &point : stroke.points) {
                const QPoint at = toBoard.map(point).toPoint();
                if (!shown.rect().contains(at) || isLive(liveCells, at))
                    continue;
                ++points;
                inked += showsInk(shown, at, stroke.pen.color());
            }
            judged += points > 0;
            // An end may round to the pixel beside the line's.
            missing += points > 0 && inked < points - 1;
        }
        // The page bar and the document's buttons lie over a few; a page
        // half drawn, or another page, lacks hundreds.
        if (missing * 200 > judged)
            return QStringLiteral("%1 of the %2 strokes in sight do not show").arg(missing).arg(judged);
        return lacksPicture(shown, liveCells, toBoard);
    }

private:
    // The line's core in its pen's colour next to the point: the board's
    // dark margin is no ink, nor is the white page.
    static bool showsInk(const QImage &shown, const QPoint &at, const QColor &pen)
    {
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const QPoint around = at + QPoint(dx, dy);
                if (shown.valid(around) && near(shown.pixel(around), pen, 40))
                    return true;
            }
        }
        return false;
    }

    // Where the board maps the page: from the red marks' places.
    bool findMarks(const QImage &shown, const QImage &liveCells, QTransform *toBoard) const
    {
        const QTransform fillingTheBoard = QTransform::fromScale(shown.width() / pagestrokes::pageRect.width(),
                                                                 shown.height() / pagestrokes::pageRect.height());
        QList<QPointF> found;
        for (const QPointF &mark : kMarks) {
            // Near where a board filling the area would show it.
            const QRect around
                = QRect(fillingTheBoard.map(mark).toPoint() - QPoint(30, 30), QSize(61, 61)) & shown.rect();
            QPointF sum;
            int count = 0;
            for (int y = around.top(); y <= around.bottom(); ++y) {
                for (int x = around.left(); x <= around.right(); ++x) {
                    if (!isLive(liveCells, QPoint(x, y)) && near(shown.pixel(x, y), kMarkColour, 60)) {
                        sum += QPointF(x, y);
                        ++count;
                    }
                }
            }
            if (count < 10)
                return false;
            found << sum / count;
        }
        const qreal sx = (found[1].x() - found[0].x()) / (kMarks[1].x() - kMarks[0].x());
        const qreal sy = (found[3].y() - found[2].y()) / (kMarks[3].y() - kMarks[2].y());
        *toBoard = QTransform(sx, 0, 0, sy, found[0].x() - kMarks[0].x() * sx, found[2].y() - kMarks[2].y() * sy);
        return sx > 0 && sy > 0;
    }

    // The page's picture lies in its frame where no stroke crosses it, its
    // middle included (where the page view's spinner shows while it loads).
    QString lacksPicture(const QImage &shown, const QImage &liveCells, const QTransform &toBoard) const
    {
        QRect frame;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if (near(shown.pixel(x, y), kPageFrameColour, 20) && !isLive(liveCells, QPoint(x, y)))
                    frame |= QRect(x, y, 1, 1);
            }
        }
        if (frame.width() < shown.width() / 2)
            return QStringLiteral("the page's frame does not show");
        const QImage expected = m_picture.scaled(frame.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_RGB32);
        QImage ink(shown.size(), QImage::Format_Grayscale8);
        ink.fill(0);
        {
            QPainter painter(&ink);
            for (const PlainStroke &stroke : m_strokes) {
                painter.setPen(QPen(Qt::white, stroke.pen.widthF() + 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                painter.drawPolyline(toBoard.map(stroke.points));
            }
        }
        const QRect middle(shown.rect().center() - QPoint(40, 40), QSize(81, 81));
        int samples = 0;
        int off = 0;
        int middleSamples = 0;
        int middleOff = 0;
        for (int y = frame.top() + 12; y < frame.bottom() - 12; y += 3) {
            for (int x = frame.left() + 12; x < frame.right() - 12; x += 3) {
                const QPoint at(x, y);
                if (qGray(ink.pixel(at)) != 0 || isLive(liveCells, at))
                    continue;
                const bool differs
                    = std::abs(qGray(shown.pixel(at)) - qGray(expected.pixel(at - frame.topLeft()))) > 48;
                ++samples;
                off += differs;
                if (middle.contains(at)) {
                    ++middleSamples;
                    middleOff += differs;
                }
            }
        }
        if (samples == 0 || off * 20 > samples || middleOff * 5 > middleSamples)
            return QStringLiteral("the page's picture does not show (%1 of %2 places off, %3 of %4 in the middle)")
                .arg(off)
                .arg(samples)
                .arg(middleOff)
                .arg(middleSamples);
        return QString();
    }

    std::vector<PlainStroke> m_strokes; // on a page of pagestrokes::pageRect
    QImage m_picture;
};

// A client's board as the benchmark watches it.
struct Board
{
    LessonClient *client = nullptr;
    QRect area; // on its screen
    QImage liveCells;
    QHash<int, QImage> shownWhole; // each page as it showed whole first
};

// How a turn ended on one client's screen.
struct Sighting
{
    QDateTime whole; // the first read that showed the page whole, as it then stayed; invalid when none did
    QImage shown;
    QString failure;
    int reads = 0;
};

// Reads the board until it shows the page whole: as it showed before, when
// it did; else once it stands still and shows the page's strokes and picture.
Sighting watchForPage(const Board &board, int page, const PageLook &look)
{
    Sighting sighting;
    const ScreenArea area(board.client->screen().display(), board.area);
    if (!area.isValid()) {
        sighting.failure = QStringLiteral("cannot read the screen");
        return sighting;
    }
    const QImage before = board.shownWhole.value(page);
    QElapsedTimer clock;
    clock.start();
    QImage last;
    QDateTime since; // of the run of reads alike (or, with `before`, showing it)
    bool judged = false; // the run of reads alike, once it stood still
    QString lacking = QStringLiteral("it never stood still");
    while (clock.elapsed() < kTurnLimitMs) {
        const QDateTime at = QDateTime::currentDateTime();
        const QImage shown = area.read();
        ++sighting.reads;
        if (!before.isNull()) {
            if (differingPixels(shown, before, board.liveCells) > kShownAgainTolerance) {
                since = QDateTime();
            } else if (!since.isValid()) {
                since = at;
            } else if (since.msecsTo(at) >= kHeldMs) {
                sighting.whole = since;
                sighting.shown = shown;
                return sighting;
            }
        } else if (last.isNull() || differingPixels(shown, last, board.liveCells) > 0) {
            last = shown;
            since = at;
            judged = false;
        } else if (!judged && since.msecsTo(at) >= kStillMs) {
            judged = true;
            lacking = look.lacks(shown, board.liveCells);
            if (lacking.isEmpty()) {
                sighting.whole = since;
                sighting.shown = shown;
                return sighting;
            }
            sighting.shown = shown;
        }
        QThread::msleep(5);
    }
    sighting.failure = before.isNull() ? QStringLiteral("it never showed the page whole: ") + lacking
                                       : QStringLiteral("it never showed the page as it showed it before");
    return sighting;
}

// When the client took the turn to the page, by its own log: the page bar's
// click, or the teacher's command, leads to this line at once. Invalid when
// it has not logged one since.
QDateTime turnTaken(const LessonClient &client, int page, const QDateTime &since)
{
    const QString marker = QStringLiteral("#set active doc page = %1.").arg(page);
    const QStringList lines = client.logText().split(QLatin1Char('\n'));
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!line->contains(QStringLiteral("TavroDocManager::setActiveDocPage")) || !line->contains(marker))
            continue;
        const QDateTime at = QDateTime::fromString(line->mid(1, 23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        return at >= since.addMSecs(-5) ? at : QDateTime();
    }
    return QDateTime();
}

double loadNow()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}

bool g_failed = false;

// One turn on both boards: how long each took from the click the teacher took.
struct TurnTimes
{
    double teacherMs = 0;
    double studentMs = 0;
};

class PageTurnLesson
{
public:
    ~PageTurnLesson() { m_run.end(!m_ran); }
    bool run(QString *error);

    std::vector<double> teacherMs;
    std::vector<double> studentMs;
    std::vector<double> firstTeacherMs; // first showings
    std::vector<double> firstStudentMs;
    std::vector<double> plainMs;
    std::vector<double> loads;

private:
    bool findBoard(LessonClient *client, Board *board, QString *error);
    // Turns from the page shown to `to` with the button under the mouse.
    bool turn(int number, int to, TurnTimes *times, QString *error);

    LessonRun m_run;
    bool m_ran = false;
    Board m_teacher;
    Board m_student;
    std::vector<PageLook> m_looks;
    int m_page = 0;
};

bool PageTurnLesson::findBoard(LessonClient *client, Board *board, QString *error)
{
    QImage shot;
    const QString shotFile = m_run.dir() + QStringLiteral("/%1-page.png").arg(client->role());
    if (!waitUntil([&] { return client->showsThePage(shotFile, &shot); })) {
        *error = client->role() + QStringLiteral(" shows no page");
        return false;
    }
    const QRect window = client->windowRect();
    // The board: the document view's background around the page's picture,
    // below the title bar; the cameras stand over its left.
    const QRect besideCameras = window.adjusted(window.width() / 4, 40, 0, 0);
    const QRect frame = boxOf(shot, besideCameras, kPageFrameColour, 20);
    board->client = client;
    board->area = boxOf(shot, window.adjusted(0, 40, 0, 0), kBoardBackground, 1) | frame;
    std::printf("%s's window %d,%d %dx%d, board %d,%d %dx%d\n", qPrintable(client->role()), window.x(), window.y(),
                window.width(), window.height(), board->area.x(), board->area.y(), board->area.width(),
                board->area.height());
    std::fflush(stdout);
    const ScreenArea area(client->screen().display(), board->area);
    const ScreenArea quiet(client->screen().display(), board->area & besideCameras);
    if (!area.isValid() || !quiet.isValid()) {
        *error = QStringLiteral("cannot read the screen of the ") + client->role();
        return false;
    }
    // Once the kept strokes are laid, the board beside the cameras stands still.
    QImage before = quiet.read();
    QElapsedTimer still;
    still.start();
    QElapsedTimer waited;
    waited.start();
    while (still.elapsed() < 3000) {
        if (waited.elapsed() > kLessonWaitMs) {
            *error = client->role() + QStringLiteral("'s board never stood still");
            return false;
        }
        QThread::msleep(100);
        const QImage now = quiet.read();
        if (differingPixels(now, before, QImage()) > 0) {
            before = now;
            still.restart();
        }
    }
    board->liveCells = liveCellsOf(area, 3000);
    return true;
}

bool PageTurnLesson::turn(int number, int to, TurnTimes *times, QString *error)
{
    const auto failed = [&](const QString &what) {
        *error = QStringLiteral("turn %1 to page %2: %3").arg(number).arg(to + 1).arg(what);
        return false;
    };
    Sighting teacher;
    Sighting student;
    const PageLook &look = m_looks[size_t(to)];
    const QDateTime clicked = QDateTime::currentDateTime();
    std::thread teacherWatch([&] { teacher = watchForPage(m_teacher, to, look); });
    std::thread studentWatch([&] { student = watchForPage(m_student, to, look); });
    const bool sent = m_teacher.client->xdotool({QStringLiteral("click"), QStringLiteral("1")});
    teacherWatch.join();
    studentWatch.join();
    if (!sent)
        return failed(QStringLiteral("xdotool did not click"));
    for (const auto &[board, sighting] : {std::pair {&m_teacher, &teacher}, std::pair {&m_student, &student}}) {
        const QString role = board->client->role();
        if (!sighting->whole.isValid()) {
            if (!sighting->shown.isNull())
                sighting->shown.save(m_run.dir() + QStringLiteral("/%1-page%2-short.png").arg(role).arg(to + 1));
            return failed(role + QStringLiteral("'s board: ") + sighting->failure);
        }
        const int turned = differingPixels(sighting->shown, board->shownWhole.value(m_page), board->liveCells);
        if (board->shownWhole.contains(m_page) && turned < 1000)
            return failed(role + QStringLiteral("'s board did not turn (%1 pixels changed)").arg(turned));
        if (!board->shownWhole.contains(to)) {
            board->shownWhole.insert(to, sighting->shown);
            sighting->shown.save(m_run.dir() + QStringLiteral("/%1-page%2.png").arg(role).arg(to + 1));
        }
    }
    const QDateTime taken = turnTaken(*m_teacher.client, to, clicked);
    if (!taken.isValid())
        return failed(QStringLiteral("the teacher logged no turn"));
    const QDateTime studentTook = turnTaken(*m_student.client, to, clicked);
    times->teacherMs = double(taken.msecsTo(teacher.whole));
    times->studentMs = double(taken.msecsTo(student.whole));
    m_page = to;
    std::printf("turn %2d to page %d: teacher %.0f ms, student %.0f ms from the click the teacher took (%s); the "
                "student took it %lld ms after it; %d and %d reads; load %.1f\n",
                number, to + 1, times->teacherMs, times->studentMs,
                qPrintable(taken.toString(QStringLiteral("hh:mm:ss.zzz"))),
                studentTook.isValid() ? taken.msecsTo(studentTook) : -1LL, teacher.reads, student.reads, loadNow());
    std::fflush(stdout);
    return true;
}

bool PageTurnLesson::run(QString *error)
{
    QList<Records> pages;
    for (int page = 0; page < kPages; ++page)
        pages << recordsOf(page);
    if (!m_run.layOut(error) || !plantBoard(m_run.dir() + QStringLiteral("/services"), pages, error)
        || !m_run.startServices(error, kPersonsFrameRate) || !m_run.startClients(error))
        return false;
    for (LessonClient *client : m_run.clients()) {
        if (!client->enterClass()) {
            *error = client->role() + QStringLiteral(": Return on the device check opened no class");
            return false;
        }
    }
    if (!m_run.closeCheckInCards(error, LessonRun::AfterSignallingLogin)
        || !findBoard(m_run.teacher(), &m_teacher, error) || !findBoard(m_run.student(), &m_student, error))
        return false;
    for (int page = 0; page < kPages; ++page) {
        const QImage picture = QImage::fromData(
            m_run.fetch(QStringLiteral("/doc/docImages/teacher01/%1/%2.jpg").arg(kBoard).arg(page + 1)));
        if (picture.isNull()) {
            *error = QStringLiteral("the services give no picture of page %1").arg(page + 1);
            return false;
        }
        m_looks.emplace_back(pages[page], picture);
    }
    // The plain pass: page 2's strokes at the size of the teacher's board.
    const std::vector<PlainStroke> plain = plainStrokes(pages[1], m_teacher.area.size());
    if (plain.size() != size_t(kStrokes + kMarks.size())) {
        *error = QStringLiteral("no page to paint plainly");
        return false;
    }
    QImage plainImage(m_teacher.area.size(), QImage::Format_ARGB32_Premultiplied);

    const QPoint pageBar(m_teacher.area.center().x(), m_teacher.area.bottom() - 26);
    const QPoint next = pageBar + QPoint(76, 0);
    const QPoint previous = pageBar - QPoint(76, 0);
    // Two turns first, each page's first showing on each board; then back
    // and forth between them; then on to the third page, shown the first time.
    for (int i = -2; i <= kTurns + 1; ++i) {
        const int to = i < kTurns ? (i % 2 == 0 ? 1 : 0) : i - kTurns + 1;
        m_teacher.client->hover(to > m_page ? next : previous);
        QThread::msleep(300);
        TurnTimes times;
        if (!turn(i + 3, to, &times, error))
            return false;
        if (i == -2 || i == kTurns + 1) {
            firstTeacherMs.push_back(times.teacherMs);
            firstStudentMs.push_back(times.studentMs);
        }
        if (i < 0 || i >= kTurns)
            continue;
        teacherMs.push_back(times.teacherMs);
        studentMs.push_back(times.studentMs);
        for (int k = 0; k < kPlainPasses; ++k) {
            plainImage.fill(Qt::white);
            QElapsedTimer pass;
            pass.start();
            paintPlainly(plainImage, plain);
            plainMs.push_back(double(pass.nsecsElapsed()) / 1e6);
        }
        loads.push_back(loadNow());
    }
    plainImage.save(m_run.dir() + QStringLiteral("/plain-page2.png"));
    m_ran = true;
    return true;
}

// A client's turns beyond the picture's wait over the plain pass.
void judge(const char *role, const std::vector<double> &turnsMs, const std::vector<double> &firstMs, double plainMs,
           double load)
{
    const double middle = median(turnsMs);
    const double worst = *std::max_element(turnsMs.begin(), turnsMs.end());
    char line[400];
    std::snprintf(line, sizeof line,
                  "%s: a turn between two full pages %.0f ms (worst %.0f ms) from the click until the page showed "
                  "whole, %.0f ms (worst %.0f ms) beyond the picture's wait, over one plain pass of %.1f ms; the "
                  "first showings of a page %.0f and %.0f ms (%.2fx and %.2fx beyond the wait); load %.1f",
                  role, middle, worst, middle - kPictureWaitMs, worst - kPictureWaitMs, plainMs, firstMs[0], firstMs[1],
                  (firstMs[0] - kPictureWaitMs) / plainMs, (firstMs[1] - kPictureWaitMs) / plainMs, load);
    RatioReporter::note(std::string(role) + " turns", line);
    RatioReporter::goal(std::string(role)
                            + ": the median page turn beyond the picture's 200 ms wait over one plain "
                              "pass of polylines",
                        (middle - kPictureWaitMs) / plainMs, {RatioReporter::Goal::AtMost, 3});
    RatioReporter::goal(std::string(role)
                            + ": the worst page turn beyond the picture's 200 ms wait over one plain "
                              "pass of polylines",
                        (worst - kPictureWaitMs) / plainMs, {RatioReporter::Goal::AtMost, 6});
}

void lessonPageTurn(benchmark::State &state)
{
    for (auto _ : state) {
        PageTurnLesson lesson;
        QString error;
        if (!lesson.run(&error)) {
            g_failed = true;
            state.SkipWithError(qPrintable(error));
            return;
        }
        const double plain = median(lesson.plainMs);
        const double load = median(lesson.loads);
        state.counters["teacher_median_ms"] = median(lesson.teacherMs);
        state.counters["teacher_worst_ms"] = *std::max_element(lesson.teacherMs.begin(), lesson.teacherMs.end());
        state.counters["student_median_ms"] = median(lesson.studentMs);
        state.counters["student_worst_ms"] = *std::max_element(lesson.studentMs.begin(), lesson.studentMs.end());
        state.counters["plain_median_ms"] = plain;
        state.counters["load_median"] = load;
        judge("teacher", lesson.teacherMs, lesson.firstTeacherMs, plain, load);
        judge("student", lesson.studentMs, lesson.firstStudentMs, plain, load);
    }
}

} // namespace

BENCHMARK(lessonPageTurn)->Name("lesson_page_turn")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    RatioReporter reporter;
    const int status = runQtBenchmarks(argc, argv, reporter);
    return status ? status : int(g_failed);
}
