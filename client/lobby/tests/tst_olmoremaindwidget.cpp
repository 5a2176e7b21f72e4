/*
 * Drives the list of upload rows and the room-name lookup behind it against scripted service
 * replies. Replies are queued for the lookup's path and taken in order, so a slot queues them
 * before the call that asks for a name. The answer comes back later through the event loop, which
 * is why the slots wait for a signal or a title. The services live for the whole run, while the
 * window and the list it owns are made anew for each slot and data row.
 */
#include "getstudentbyclassid.h"
#include "lessonservices.h"
#include "olmoremaindwidget.h"
#include "servicetestkit.h"
#include "widgets/olmoremaindtips.h"
#include "widgettestbench.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Lets HttpReply travel in a QVariant, which the "reply" test column needs. The macro has to stay
// outside any namespace.
Q_DECLARE_METATYPE(HttpReply)

namespace {
const QString kLookup = QStringLiteral("/durazud/service_admin_platform/findStatisticsPreLessonsByClassCode");

// The data is spliced in as it stands, so it must itself be valid JSON: {} gives
// {"code":100,"data":{}}.
HttpReply names(const QByteArray &data)
{
    return HttpReply::json(R"({"code":100,"data":)" + data + "}");
}

QString title(const OlmoRemaindTips *row)
{
    return row->findChild<QLabel *>(QStringLiteral("lbNameError"))->text();
}
} // namespace

class TestOlmoRemaindWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rowsPerFileNumberedPerRoom();
    void lookupAnswers_data();
    void lookupAnswers();
    void emptyDataCountsAsAnAttempt();
    void silentLookupTimesOutAndFreesTheNext();
    void heightFollowsRows_data();
    void heightFollowsRows();
    void clickOutsideHides();
    void uploadAgainPassesOn();
    void screenshot();

private:
    GetStudentByClassID *lookup() const { return m_list->studentLookup(); }
    void addRow(const QString &room, const QString &file) { m_list->slotAddTipsWidget(room, file, file, 1000); }

    WidgetTestBench m_bench;
    std::unique_ptr<LessonServices> m_services;
    std::unique_ptr<QWidget> m_window;
    OlmoRemaindWidget *m_list = nullptr;
};

void TestOlmoRemaindWidget::initTestCase()
{
    QString error;
    m_services = startForClient(m_bench.filePath(QStringLiteral("services")), &error);
    QVERIFY2(m_services, qPrintable(error));
}

void TestOlmoRemaindWidget::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(1140, 700);
    m_list = new OlmoRemaindWidget(m_window.get());
    // Hidden explicitly before the window shows, since showing a parent also shows the children
    // that were not hidden themselves.
    m_list->hide();
    m_window->show();
}

void TestOlmoRemaindWidget::cleanup()
{
    m_window.reset();
}

// The first four calls give three rows: the second a.flv in the same room adds none. A title is
// the found name, the room text's last part in brackets, and a number from the room's second row
// on, so b.flv in R1|x|7 reads Reading(7)_2 while c.flv in R2|y|3 starts afresh as Maths(3).
void TestOlmoRemaindWidget::rowsPerFileNumberedPerRoom()
{
    m_services->queueReplies(kLookup, {names(R"({"classname":"Reading"})"), names(R"({"classname":"Maths"})")});
    addRow(QStringLiteral("R1|x|7"), QStringLiteral("a.flv"));
    lookup()->setTickMs(10);
    addRow(QStringLiteral("R1|x|7"), QStringLiteral("a.flv"));
    addRow(QStringLiteral("R1|x|7"), QStringLiteral("b.flv"));
    addRow(QStringLiteral("R2|y|3"), QStringLiteral("c.flv"));
    const QVector<OlmoRemaindTips *> rows = m_list->rows();
    QCOMPARE(rows.size(), 3);
    // Maths is the second queued reply, so once it shows, the Reading rows can be compared without
    // waiting.
    QTRY_COMPARE_WITH_TIMEOUT(title(rows[2]), QStringLiteral("Maths(3)"), 10000);
    QCOMPARE(title(rows[0]), QStringLiteral("Reading(7)"));
    QCOMPARE(title(rows[1]), QStringLiteral("Reading(7)_2"));
    // A row added once the names are known takes them at once.
    addRow(QStringLiteral("R2|y|3"), QStringLiteral("d.flv"));
    QCOMPARE(title(m_list->rows().last()), QStringLiteral("Maths(3)_2"));
}

// F-7 takes its name from studentname, even with a classname beside it, and C|1|2 from classname.
// A missing student, an empty text or a number still counts as an answer and gives a fallback
// name. The default HttpReply in the first row queues nothing, which leaves R1001 to the services'
// own lessons.
void TestOlmoRemaindWidget::lookupAnswers_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<HttpReply>("reply");
    QTest::addColumn<QString>("name");

    QTest::newRow("lesson of the services") << "R1001" << HttpReply() << "Reading 1";
    QTest::newRow("one-to-one") << "F-7" << names(R"({"studentname":"Sam","classname":"x"})") << "Sam";
    QTest::newRow("one-to-one, no student") << "F-7" << names(R"({"classname":"x"})") << "无听课学生";
    QTest::newRow("one-to-one, empty student") << "F-7" << names(R"({"studentname":""})") << "无听课学生";
    QTest::newRow("class, empty name") << "C|1|2" << names(R"({"classname":""})") << "未知";
    QTest::newRow("class, name not a text") << "C|1|2" << names(R"({"classname":5})") << "未知";
}

void TestOlmoRemaindWidget::lookupAnswers()
{
    QFETCH(QString, code);
    QFETCH(HttpReply, reply);
    QFETCH(QString, name);

    if (reply.mode == HttpReply::Answer && !reply.body.isEmpty())
        m_services->queueReplies(kLookup, {reply});
    // This local hides the lookup() helper. Being separate from the list's, it can be given its
    // short tick before its first request.
    GetStudentByClassID lookup;
    lookup.setTickMs(10);
    QSignalSpy found(&lookup, &GetStudentByClassID::sigGetRoomID);
    QCOMPARE(lookup.studentName(code), QString());
    QVERIFY(found.wait(10000));
    QCOMPARE(found.first().first().toString(), code);
    QCOMPARE(lookup.studentName(code), name);
}

// An answer without a name uses up one of a room's two attempts just as the 500 does, and the room
// then stays without a name and without a signal.
void TestOlmoRemaindWidget::emptyDataCountsAsAnAttempt()
{
    m_services->queueReplies(kLookup, {names("{}"), HttpReply::text(500, "down"), names(R"({"classname":"late"})")});
    GetStudentByClassID lookup;
    lookup.setTickMs(10);
    QSignalSpy found(&lookup, &GetStudentByClassID::sigGetRoomID);
    lookup.studentName(QStringLiteral("C|1|2"));
    // Two answers, neither with a name: the third reply is never asked for.
    QVERIFY(!found.wait(1500));
    QCOMPARE(lookup.studentName(QStringLiteral("C|1|2")), QString());
    // The queued reply is still there for the next room.
    lookup.studentName(QStringLiteral("C|2|2"));
    QVERIFY(found.wait(10000));
    QCOMPARE(found.first().last().toString(), QStringLiteral("late"));
}

// The two silent replies use up both attempts of the first room, each ended by the 200 ms limit.
// R1001 then gets the services' own answer; if a silent request held the lookup for good, its
// signal would not come.
void TestOlmoRemaindWidget::silentLookupTimesOutAndFreesTheNext()
{
    m_services->queueReplies(kLookup, {HttpReply::noAnswer(), HttpReply::noAnswer()});
    GetStudentByClassID lookup;
    lookup.setTickMs(10);
    lookup.setRequestTimeoutMs(200);
    QSignalSpy found(&lookup, &GetStudentByClassID::sigGetRoomID);
    lookup.studentName(QStringLiteral("C|1|2"));
    lookup.studentName(QStringLiteral("R1001"));
    QVERIFY(found.wait(10000));
    QCOMPARE(found.first().first().toString(), QStringLiteral("R1001"));
    QCOMPARE(lookup.studentName(QStringLiteral("C|1|2")), QString());
}

// A height of 0 stands for a row to remove. Rows of 27 and 73 make 100, to which the list adds 32
// for 132; 480 would give 512 and 600 would give 632, but both stop at 500.
void TestOlmoRemaindWidget::heightFollowsRows_data()
{
    QTest::addColumn<QVector<int>>("heights");
    QTest::addColumn<int>("listHeight"); // 0: hidden

    QTest::newRow("480") << QVector<int> {160, 160, 160} << 500;
    QTest::newRow("100") << QVector<int> {27, 73} << 132;
    QTest::newRow("above the most") << QVector<int> {300, 300} << 500;
    QTest::newRow("one removed") << QVector<int> {0, 100} << 132;
    QTest::newRow("all removed") << QVector<int> {0, 0} << 0;
}

void TestOlmoRemaindWidget::heightFollowsRows()
{
    QFETCH(QVector<int>, heights);
    QFETCH(int, listHeight);

    for (int i = 0; i < heights.size(); ++i)
        addRow(QStringLiteral("R|x|%1").arg(i), QStringLiteral("%1.flv").arg(i));
    m_list->show();
    // A copy taken before the loop, so index i stays on file i while finished rows leave the list.
    const QVector<OlmoRemaindTips *> rows = m_list->rows();
    for (int i = 0; i < heights.size(); ++i) {
        if (heights[i] == 0)
            m_list->slotTaskState(QStringLiteral("%1.flv").arg(i), true); // done: the row goes
        else
            rows[i]->setFixedHeight(heights[i]);
    }
    m_list->slotPercent(QStringLiteral("none.flv"), 0, 1);
    QCOMPARE(m_list->isVisible(), listHeight > 0);
    // QRect's right edge is the last pixel inside it, so a list ending 2 pixels short of the 1140
    // wide window has its right edge at 1137.
    if (listHeight > 0) {
        QCOMPARE(m_list->height(), listHeight);
        // Under the header, at the window's right edge.
        QCOMPARE(m_list->geometry().topRight(), QPoint(1140 - 2 - 1, 23));
    }
}

void TestOlmoRemaindWidget::clickOutsideHides()
{
    addRow(QStringLiteral("R|x|1"), QStringLiteral("a.flv"));
    m_list->slotTaskState(QStringLiteral("a.flv"), false); // failed: the row has its upload-again button
    auto *outside = new QPushButton(QStringLiteral("elsewhere"), m_window.get());
    outside->show();
    // A widget has focus only in the active window, and activation may take a few events, hence
    // the retry below.
    QApplication::setActiveWindow(m_window.get());
    m_list->show();
    m_list->setFocus();
    QTRY_VERIFY(m_list->hasFocus());

    // Focus moving inside the list keeps it open.
    auto *inside = new QPushButton(m_list->rows().first());
    inside->show();
    inside->setFocus();
    QVERIFY(m_list->isVisible());

    outside->setFocus();
    QVERIFY(!m_list->isVisible());
}

void TestOlmoRemaindWidget::uploadAgainPassesOn()
{
    addRow(QStringLiteral("R|x|1"), QStringLiteral("/videos/a.flv"));
    QSignalSpy again(m_list, &OlmoRemaindWidget::sigUploadAgain);
    m_list->rows().first()->slotUploadAgain();
    QCOMPARE(again.count(), 1);
    QCOMPARE(again.first().first().toString(), QStringLiteral("/videos/a.flv"));
}

void TestOlmoRemaindWidget::screenshot()
{
    // One reply is enough for three rows, as they share a room.
    m_services->queueReplies(kLookup, {names(R"({"classname":"Reading"})")});
    paintBackground(*m_window, QColor(234, 236, 244));
    addRow(QStringLiteral("R1|x|7"), QStringLiteral("a.flv"));
    lookup()->setTickMs(10);
    addRow(QStringLiteral("R1|x|7"), QStringLiteral("b.flv"));
    addRow(QStringLiteral("R1|x|7"), QStringLiteral("c.flv"));
    QTRY_COMPARE_WITH_TIMEOUT(title(m_list->rows().first()), QStringLiteral("Reading(7)"), 10000);
    m_list->slotPercent(QStringLiteral("a.flv"), 420, 1000);
    m_list->slotTaskState(QStringLiteral("b.flv"), false);
    m_list->show();
    QVERIFY(saveScreenshot(*m_window, QStringLiteral(SCREENSHOT_DIR "/webshell_reminders.png")));
}

QTEST_MAIN(TestOlmoRemaindWidget)
#include "tst_olmoremaindwidget.moc"
