// A page turn on a full board in the real client, as a teacher meets it: a
// teacher's and a student's OrbiClient in class through the lesson services,
// run as the whole-app tests run them (each client on an X server of its
// own, driven with xdotool). The room's document has 2 000 quick strokes on
// each of its first two pages, kept in the services' board file before they
// start, so the clients fetch them as they fetch a lesson's board. The
// teacher turns between the two pages with the page bar's buttons; a turn
// lasts from the click until the teacher's screen shows the new page whole
// and stays so (the page's area read from its X server until it settles).
// Beside the turns, in the same run: one plain QPainter pass of the same
// page (its picture and its shapes, built from the same records at the size
// the teacher's board shows them) into an image.
//
// Figures: the median turn over that pass, and the same less the page
// view's wait before it looks at a page's picture (200 ms, which a turn
// keeps whatever the page holds). Goal: the latter within 3x of the pass.
// The turn counts from the click as the client took it (its log's line of
// the turn), not from xdotool's start: xdotool takes 60-170 ms to start and
// send a click, none of which a person's click takes.
#include "lessonclient.h"
#include "pagestrokes.h"
#include "percentiles.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"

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
#include <QTime>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kStrokes = 2000;
constexpr int kTurns = 20;
constexpr int kPlainPasses = 5; // after each turn
// A turn is over once the page's area has not changed for this long.
constexpr int kSettledMs = 1500;
constexpr int kTurnLimitMs = 30000;
// The page view's wait before it looks at the page's picture (DocPageWidget::kLoadDelayMs).
constexpr double kPictureWaitMs = 200;
const QString kRoom = QStringLiteral("R1001");
const QString kBoard = QStringLiteral("D1001");
const QString kTeacherId = QStringLiteral("teacher01@orbi.example");
// The board's background, as the teacher's screen shows it.
const QColor kBoardBackground(38, 41, 50);

// The records of a page's quick strokes, as the teacher's board stores
// them: in its pen, mapped into the unit square from a page of
// pagestrokes::pageRect.
QList<QPair<QString, QByteArray>> recordsOf(int page)
{
    QList<QPair<QString, QByteArray>> records;
    for (const std::unique_ptr<LogicalShape> &shape : pagestrokes::penShapes(
             kTeacherId, kBoard + QString::number(page), pagestrokes::quickStrokes(kStrokes, page == 0 ? 11 : 23))) {
        shape->normalizeMapTo(pagestrokes::pageRect);
        records << qMakePair(shape->id(), ShapeDataConverter::toByteArray(shape.get()));
    }
    return records;
}

// The board file of the room's document, as the services keep it.
bool plantBoard(const QString &servicesDir, const QList<QList<QPair<QString, QByteArray>>> &pages, QString *error)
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

// An area of an X server's screen, read straight from the server.
class ScreenArea
{
public:
    ScreenArea(const QString &display, const QRect &area)
        : m_connection(xcb_connect(qPrintable(display), nullptr))
        , m_area(area)
    { }
    ~ScreenArea() { xcb_disconnect(m_connection); }
    bool isValid() const { return !xcb_connection_has_error(m_connection); }
    QImage read() const
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_get_image_reply_t *reply = xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(m_area.x()), int16_t(m_area.y()),
                          uint16_t(m_area.width()), uint16_t(m_area.height()), ~0u),
            nullptr);
        if (!reply)
            return QImage();
        const QImage image
            = QImage(xcb_get_image_data(reply), m_area.width(), m_area.height(), QImage::Format_RGB32).copy();
        free(reply);
        return image;
    }

private:
    xcb_connection_t *m_connection;
    QRect m_area;
};

// How many pixels of two pictures of the page differ by more than
// antialiasing may, outside the cells that change by themselves.
int differingPixels(const QImage &a, const QImage &b, const QImage &liveCells = QImage())
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (!liveCells.isNull() && liveCells.pixelIndex(x / 32, y / 32))
                continue;
            differing += std::abs(qGray(la[x]) - qGray(lb[x])) > 16;
        }
    }
    return differing;
}

// The cells of 32 x 32 pixels of the area that change while nothing
// happens (the cameras' pictures, the class clock), watched for a while.
QImage liveCellsOf(const ScreenArea &area, const QSize &size, int watchMs)
{
    QImage cells((size.width() + 31) / 32, (size.height() + 31) / 32, QImage::Format_Mono);
    cells.fill(0);
    const QImage first = area.read();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < watchMs) {
        QThread::msleep(50);
        const QImage now = area.read();
        for (int y = 0; y < first.height(); ++y) {
            for (int x = 0; x < first.width(); ++x) {
                if (now.pixel(x, y) != first.pixel(x, y))
                    cells.setPixel(x / 32, y / 32, 1);
            }
        }
    }
    return cells;
}

QImage masked(QImage image, const QImage &liveCells)
{
    QPainter painter(&image);
    for (int y = 0; y < liveCells.height(); ++y) {
        for (int x = 0; x < liveCells.width(); ++x) {
            if (liveCells.pixelIndex(x, y))
                painter.fillRect(x * 32, y * 32, 32, 32, Qt::black);
        }
    }
    return image;
}

struct Turn
{
    QDateTime clickSent; // xdotool started
    QDateTime toolEnded;
    QDateTime firstChange;
    QDateTime lastChange; // the first picture of the still run
    int changes = 0; // pictures seen differing from the one before
    int reads = 0;
};

// Clicks where the mouse is and reads the area until it has not changed for
// kSettledMs.
Turn clickAndWatch(LessonClient &teacher, const ScreenArea &area, const QImage &liveCells, QImage *settled)
{
    Turn turn;
    QImage last = masked(area.read(), liveCells);
    turn.clickSent = QDateTime::currentDateTime();
    if (!teacher.xdotool({QStringLiteral("click"), QStringLiteral("1")}))
        return turn;
    turn.toolEnded = QDateTime::currentDateTime();
    QElapsedTimer clock;
    clock.start();
    qint64 lastChangeMs = 0;
    while (clock.elapsed() < kTurnLimitMs) {
        const qint64 at = clock.elapsed();
        const QDateTime now = QDateTime::currentDateTime();
        const QImage shown = masked(area.read(), liveCells);
        ++turn.reads;
        if (shown != last) {
            if (turn.changes++ == 0)
                turn.firstChange = now;
            turn.lastChange = now;
            lastChangeMs = at;
            last = shown;
        } else if (at - lastChangeMs >= kSettledMs) {
            *settled = last;
            return turn;
        }
        QThread::msleep(2);
    }
    turn.lastChange = QDateTime();
    return turn;
}

// When the client took the turn to the page, by its own log: the page bar's
// click leads to this line at once. Invalid when it has not logged one since.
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

// One plain pass: the picture, then each shape in the page's order.
void paintPlainly(QImage &image, const QImage &picture, const QPoint &pictureAt,
                  const std::vector<std::unique_ptr<LogicalShape>> &shapes)
{
    image.fill(kBoardBackground);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(pictureAt, picture);
    pagestrokes::paintShapes(painter, shapes);
}

double loadNow()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}

bool g_failed = false;

class PageTurnLesson
{
public:
    ~PageTurnLesson() { m_run.end(!m_ran); }
    bool run(QString *error);
    std::vector<double> turnsMs;
    std::vector<double> firstChangesMs;
    std::vector<double> plainMs;
    std::vector<double> loads;

private:
    LessonRun m_run;
    bool m_ran = false;
};

bool PageTurnLesson::run(QString *error)
{
    const auto failed = [error](const QString &what) {
        *error = what;
        return false;
    };
    const QList<QList<QPair<QString, QByteArray>>> pages {recordsOf(0), recordsOf(1)};
    if (!m_run.layOut(error) || !plantBoard(m_run.dir() + QStringLiteral("/services"), pages, error)
        || !m_run.startServices(error) || !m_run.startClients(error))
        return false;
    for (LessonClient *client : m_run.clients()) {
        if (!client->enterClass())
            return failed(client->role() + QStringLiteral(": Return on the device check opened no class"));
    }
    if (!m_run.closeCheckInCards(error, LessonRun::AfterSignallingLogin))
        return false;
    LessonClient *teacher = m_run.teacher();
    QImage shot;
    if (!waitUntil([&] { return teacher->showsThePage(m_run.dir() + QStringLiteral("/teacher-page.png"), &shot); }))
        return failed(QStringLiteral("the teacher shows no page"));
    const QRect window = teacher->windowRect();
    // The board: the document view's background around the page's picture,
    // below the title bar; its page bar's arrows below the picture.
    const QRect beside = window.adjusted(window.width() / 4, 40, 0, 0);
    const QRect frame = boxOf(shot, beside, kPageFrameColour, 20);
    const QRect board = boxOf(shot, window.adjusted(0, 40, 0, 0), kBoardBackground, 1) | frame;
    const QRect watched = board;
    std::printf("teacher's window %d,%d %dx%d, board %d,%d %dx%d, page frame %d,%d %dx%d\n", window.x(), window.y(),
                window.width(), window.height(), board.x(), board.y(), board.width(), board.height(), frame.x(),
                frame.y(), frame.width(), frame.height());
    std::fflush(stdout);
    const ScreenArea area(teacher->screen().display(), watched);
    if (!area.isValid())
        return failed(QStringLiteral("cannot read the teacher's screen"));
    // Once the kept strokes are laid, the board beside the cameras stands still.
    {
        const ScreenArea besideCameras(teacher->screen().display(), board & beside);
        QImage before = besideCameras.read();
        QElapsedTimer still;
        still.start();
        QElapsedTimer waited;
        waited.start();
        while (still.elapsed() < 3000) {
            if (waited.elapsed() > kLessonWaitMs)
                return failed(QStringLiteral("the teacher's board never stood still"));
            QThread::msleep(100);
            const QImage now = besideCameras.read();
            if (now != before) {
                before = now;
                still.restart();
            }
        }
    }
    const QImage liveCells = liveCellsOf(area, watched.size(), 3000);
    const QPoint pageBar(board.center().x(), board.bottom() - 26);
    const QPoint next = pageBar + QPoint(76, 0);
    const QPoint previous = pageBar - QPoint(76, 0);

    // The plain pass: the page's picture where the board shows it, and the
    // page's shapes from its records at the board's size.
    const QRectF boardRect(QPointF(0, 0), QSizeF(board.size()));
    std::vector<std::unique_ptr<LogicalShape>> shapes;
    for (const auto &record : pages[1])
        shapes.emplace_back(ShapeDataConverter::fromByteArray(record.second, boardRect));
    const QImage picture
        = QImage::fromData(m_run.fetch(QStringLiteral("/doc/docImages/teacher01/%1/2.jpg").arg(kBoard)))
              .scaled(frame.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (picture.isNull() || shapes.size() != size_t(kStrokes) || !shapes.back())
        return failed(QStringLiteral("no page to paint plainly"));
    QImage plain(board.size(), QImage::Format_ARGB32_Premultiplied);

    // How each page settled the first time a turn showed it. (The page the
    // class opens on is laid out once before the page's picture comes in
    // the size the board asks for, a pixel or two off.)
    QHash<int, QImage> shown;
    QImage previousPage = masked(area.read(), liveCells);
    int page = 0;
    for (int i = -2; i < kTurns; ++i) {
        const int to = 1 - page;
        const QPoint button = to == 1 ? next : previous;
        teacher->hover(button);
        QThread::msleep(300);
        QImage settled;
        const Turn turn = clickAndWatch(*teacher, area, liveCells, &settled);
        if (!turn.lastChange.isValid())
            return failed(QStringLiteral("turn %1 to page %2 never settled").arg(i + 3).arg(to + 1));
        const QDateTime taken = turnTaken(*teacher, to, turn.clickSent);
        if (!taken.isValid())
            return failed(QStringLiteral("turn %1: the teacher logged no turn to page %2").arg(i + 3).arg(to + 1));
        const double turnMs = double(taken.msecsTo(turn.lastChange));
        const int fromPrevious = differingPixels(settled, previousPage);
        if (fromPrevious < 1000)
            return failed(QStringLiteral("turn %1 to page %2 did not turn (%3 pixels changed)")
                              .arg(i + 3)
                              .arg(to + 1)
                              .arg(fromPrevious));
        if (shown.contains(to)) {
            const int off = differingPixels(settled, shown.value(to));
            if (off > settled.width() * settled.height() / 10000) {
                settled.save(m_run.dir() + QStringLiteral("/teacher-page%1-off.png").arg(to + 1));
                shown.value(to).save(m_run.dir() + QStringLiteral("/teacher-page%1-before.png").arg(to + 1));
                return failed(QStringLiteral("turn %1: page %2 settled %3 pixels off how it showed before")
                                  .arg(i + 3)
                                  .arg(to + 1)
                                  .arg(off));
            }
        } else {
            settled.save(m_run.dir() + QStringLiteral("/teacher-page%1.png").arg(to + 1));
        }
        shown.insert(to, settled);
        previousPage = settled;
        page = to;
        std::vector<double> passes;
        for (int k = 0; k < kPlainPasses; ++k) {
            QElapsedTimer pass;
            pass.start();
            paintPlainly(plain, picture, frame.topLeft() - board.topLeft(), shapes);
            passes.push_back(double(pass.nsecsElapsed()) / 1e6);
        }
        std::printf("turn %2d to page %d: %.0f ms from the click taken (%s) until the page stood whole; from "
                    "xdotool's start %lld ms, its end %lld ms; first change %lld ms after the click taken, %d changes "
                    "in %d reads; plain pass %.1f ms, load %.1f\n",
                    i + 3, to + 1, turnMs, qPrintable(taken.toString(QStringLiteral("hh:mm:ss.zzz"))),
                    turn.clickSent.msecsTo(turn.lastChange), turn.toolEnded.msecsTo(turn.lastChange),
                    taken.msecsTo(turn.firstChange), turn.changes, turn.reads, median(passes), loadNow());
        std::fflush(stdout);
        if (i < 0)
            continue;
        turnsMs.push_back(turnMs);
        firstChangesMs.push_back(double(taken.msecsTo(turn.firstChange)));
        plainMs.insert(plainMs.end(), passes.begin(), passes.end());
        loads.push_back(loadNow());
    }
    plain.save(m_run.dir() + QStringLiteral("/plain-page2.png"));
    m_ran = true;
    return true;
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
        const double turn = median(lesson.turnsMs);
        const double plain = median(lesson.plainMs);
        state.counters["turn_median_ms"] = turn;
        state.counters["turn_min_ms"] = *std::min_element(lesson.turnsMs.begin(), lesson.turnsMs.end());
        state.counters["turn_p90_ms"] = percentile(lesson.turnsMs, 0.9);
        state.counters["turn_max_ms"] = *std::max_element(lesson.turnsMs.begin(), lesson.turnsMs.end());
        state.counters["first_change_median_ms"] = median(lesson.firstChangesMs);
        state.counters["plain_median_ms"] = plain;
        state.counters["load_median"] = median(lesson.loads);
        char whole[160];
        std::snprintf(whole, sizeof whole,
                      "a page turn in the teacher's client over one plain QPainter pass of the page: %.2f (%.0f ms "
                      "over %.1f ms, load %.1f)",
                      turn / plain, turn, plain, median(lesson.loads));
        RatioReporter::note("whole turn", whole);
        RatioReporter::goal("the page turn beyond the page picture's 200 ms wait over one plain QPainter pass",
                            (turn - kPictureWaitMs) / plain, {RatioReporter::Goal::AtMost, 3});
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
