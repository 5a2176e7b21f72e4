/*
 * Plays the check-in service with a local HTTP server and checks what the card shows, signals and
 * sends in return. init() writes the server's address into the user settings and builds the
 * session, the window and the object under test; startAt() then brings most service cases to a
 * shown card. From there a case swaps replies, presses buttons or moves the clock by hand, and
 * compares status signals, card texts and request counts. Spies and replies have to be in place
 * before the step that triggers them. The last cases work on a bare card widget without the
 * service.
 */
#include "dopushcard.h"
#include "pushcardwidget.h"
#include "qtmessages.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "session/settings.h"
#include "testhttpserver.h"
#include "widgettestbench.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

// Lets a Reply travel through a data column: addColumn() and QFETCH store values by meta-type. The
// macro has to stand outside any namespace, so it comes before the anonymous one.
Q_DECLARE_METATYPE(TestHttpServer::Reply)

namespace {

// Ends in a slash because the name of an operation is appended directly to it.
const QString kAdmin = QStringLiteral("/durazud/service_admin_platform/");
// The begin of the lesson in every case that gives a readable one; the offsets in the tables below
// count from here. The service time is a reply too, so the date of the machine running the test
// does not matter.
const QDateTime kStart(QDate(2026, 12, 13), QTime(10, 0, 0));
// How long a case waits for what comes by itself (an answer of the service,
// the end of a fade): a loaded machine may take seconds to bring it.
const int kWaitMs = 30000;

// The one format for lesson times and service time alike, in whole seconds: kStart.addSecs(-601)
// becomes "2026-12-13 09:49:59".
QString timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// The shape of an accepted answer: code 100 and a data member. Both are needed, since code 100
// without data is treated as a failure in refusalTexts().
TestHttpServer::Reply envelope(const QJsonValue &data)
{
    return TestHttpServer::Reply::json(QJsonDocument(QJsonObject {{"code", 100}, {"data", data}}).toJson());
}

// Course information of a lesson at kStart; an empty flag is left out.
TestHttpServer::Reply courseInfo(const QString &pushed, const QString &stuPushed = QString())
{
    QJsonObject data {{"sectBegin", timeText(kStart)}, {"sectEnd", timeText(kStart.addSecs(3600))}};
    if (!pushed.isEmpty())
        data.insert("pushed", pushed);
    if (!stuPushed.isEmpty())
        data.insert("stuPushed", stuPushed);
    return envelope(data);
}

// Here data is the bare text, not an object. The text goes out unchecked, so a case can also send
// one that is no time at all.
TestHttpServer::Reply serviceTime(const QString &text)
{
    return envelope(text);
}

} // namespace

// init() and cleanup() run around each data row, not just each function. So request counts start
// at zero, and no row inherits the status, settings changes or card of the row before.
class TestPushCard : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void checkInWindow_data();
    void checkInWindow();
    void countdownOpensBelow600();
    void courseInformation_data();
    void courseInformation();
    void refusalThenAcceptedCheckIn();
    void failedQuestionAskedAgainWhenTheClassIsBack_data();
    void failedQuestionAskedAgainWhenTheClassIsBack();
    void checkInRequest_data();
    void checkInRequest();
    void refusalTexts_data();
    void refusalTexts();
    void plainHttpOnlyWhenAllowed();
    void withoutARoomNothingIsAsked();
    void cardHeight_data();
    void cardHeight();
    void cardLeavesOnlyByFading();
    void cardClosedWhileCheckingInStaysClosed();
    void classClicksPassTheCardOnlyWhileItFadesOut();

private:
    void setRole(int role);
    // False when the card did not show: the caller stops there.
    bool startAt(const QString &serviceTimeText);
    void clickCardButton();

    std::unique_ptr<WidgetTestBench> m_bench;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<SessionInfo> m_session;
    std::unique_ptr<QWidget> m_window;
    // Works on plain pointers to m_window and m_session, so both have to outlive it.
    std::unique_ptr<DoPushCard> m_pushCard;
    // What the object under test reads as its clock, in milliseconds. It moves only when a case
    // changes it.
    qint64 m_nowMs = 0;
};

// The order matters: the server has to exist before its address can be written to the settings,
// and the session and window before the object that is given pointers to them.
void TestPushCard::init()
{
    m_bench = std::make_unique<WidgetTestBench>();
    m_server = std::make_unique<TestHttpServer>();
    writeSetting(userSettingsFile(), "Service", "host", m_server->baseUrl());
    // The test server's address is plain HTTP; with 0 here no request would leave, as
    // plainHttpOnlyWhenAllowed() shows.
    writeSetting(userSettingsFile(), "Service", "allowPlainHttp", 1);
    writeSetting(userSettingsFile(), "Service", "appKey", "check-in key");
    m_session = std::make_unique<SessionInfo>();
    setRole(SessionData::TeacherRole);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1000, 700);
    m_window->show();
    // The requests keep the product's time limit: an answer that a loaded
    // machine brings late must not turn into a time-out.
    m_pushCard = std::make_unique<DoPushCard>(m_window.get(), m_session.get());
    m_nowMs = 0;
    // The lambda reads m_nowMs at each call, so a case advances time by adding to the member. On a
    // slow machine the countdown still stands where the case left it.
    m_pushCard->setClock([this] { return m_nowMs; });
}

// Taken down in the reverse order of init(), so that nothing is destroyed while a later object
// still points to it.
void TestPushCard::cleanup()
{
    m_pushCard.reset();
    m_window.reset();
    m_session.reset();
    m_server.reset();
    m_bench.reset();
}

// Puts a fresh record into the session that m_pushCard already points to, so a case may change the
// role after init() as long as it does so before start(). The login name is set for both roles,
// which lets checkInRequest() show that a teacher's is left out.
void TestPushCard::setRole(int role)
{
    auto *record = new SessionData;
    record->roomId = QStringLiteral("R1001");
    record->loginName = QStringLiteral("stu.login");
    record->role = role;
    record->mode = LiveClass;
    m_session->setRoomData(record);
}

// Both flags are "0", so teacher and student alike count as not checked in and the service time is
// asked for. card() is null until a card has been made, hence the test before isShown().
bool TestPushCard::startAt(const QString &serviceTimeText)
{
    m_server->setReply(kAdmin + "getCourseInfo", courseInfo("0", "0"));
    m_server->setReply(kAdmin + "getServerTime", serviceTime(serviceTimeText));
    m_pushCard->start();
    return QTest::qWaitFor([this] { return m_pushCard->card() && m_pushCard->card()->isShown(); }, kWaitMs);
}

// Needs an existing card, so startAt() or showWidget() has to come first. The button is found by
// its object name, whatever its label says at the moment.
void TestPushCard::clickCardButton()
{
    QTest::mouseClick(m_pushCard->card()->findChild<QPushButton *>("btnPushCard"), Qt::LeftButton);
}

// The window runs from 600 s before the begin to 2400 s after it, both ends included. The rows sit
// on each limit and one second beyond it. The countdown runs to the opening of the window, not to
// the begin of the lesson.
void TestPushCard::checkInWindow_data()
{
    QTest::addColumn<QString>("serviceTime");
    QTest::addColumn<QString>("remind");
    QTest::addColumn<bool>("canPushCard");
    QTest::addColumn<bool>("counting");
    QTest::addColumn<QString>("secondLine"); // a part of it; empty: hidden
    QTest::addColumn<QString>("image");

    const QString open = QStringLiteral("开始上课要打卡哟！！");
    const QString wait = QStringLiteral("上课前十分钟内可以打卡，请注意时间按时打卡");
    const QString late = QStringLiteral("已过线上打卡时间，请联系学管补录打卡");
    const QString normal = QStringLiteral(":/images/pushcard/pushcard_normal_teacher_2x.png");
    const QString error = QStringLiteral(":/images/pushcard/pushcard_error_teacher_2x.png");
    const QString disabled = QStringLiteral(":/images/pushcard/pushcard_disable_2x.png");
    QTest::newRow("600 s before opens") << timeText(kStart.addSecs(-600)) << open << true << false << QString()
                                        << normal;
    // 601 s before the begin is 601 - 600 = 1 s before the opening, hence 00:00:01.
    QTest::newRow("601 s before waits one second")
        << timeText(kStart.addSecs(-601)) << wait << false << true << QStringLiteral("00:00:01") << disabled;
    QTest::newRow("2400 s after is still open")
        << timeText(kStart.addSecs(2400)) << open << true << false << QString() << normal;
    QTest::newRow("2401 s after is late")
        << timeText(kStart.addSecs(2401)) << late << false << false << QString() << error;
    // 277200 s before the begin less 600 is 276600 s: 3 whole days and 4 h 50 min, so days are
    // shown.
    QTest::newRow("3 days 5 hours before counts days") << timeText(kStart.addSecs(-(3 * 86400 + 5 * 3600))) << wait
                                                       << false << true << QStringLiteral("<b>3</b>天") << disabled;
    // 86400 - 600 = 85800 s is 23 h 50 min. That is less than a day to the opening, so the clock
    // form appears although the begin is a full day off.
    QTest::newRow("one day before shows the clock")
        << timeText(kStart.addSecs(-86400)) << wait << false << true << QStringLiteral("23:50:00") << disabled;
    // A service time that cannot be read does not block anyone: the card opens as if inside the
    // window.
    QTest::newRow("unreadable service time is inside")
        << QStringLiteral("soon") << open << true << false << QString() << normal;
}

void TestPushCard::checkInWindow()
{
    QFETCH(QString, serviceTime);
    QFETCH(QString, remind);
    QFETCH(bool, canPushCard);
    QFETCH(bool, counting);
    QFETCH(QString, secondLine);
    QFETCH(QString, image);

    // Set up before startAt(), because the status signal is emitted while that call waits for the
    // card.
    QSignalSpy status(m_pushCard.get(), &DoPushCard::sigPushCardStatusChanged);
    QVERIFY(startAt(serviceTime));
    PushCardWidget *card = m_pushCard->card();
    QCOMPARE(card->remind(), remind);
    QCOMPARE(card->canPushCard(), canPushCard);
    QCOMPARE(card->buttonText(), canPushCard ? QStringLiteral("立即打卡") : QStringLiteral("好滴"));
    QCOMPARE(m_pushCard->isCountdownRunning(), counting);
    QCOMPARE(card->isRemind2Visible(), !secondLine.isEmpty());
    if (!secondLine.isEmpty())
        QVERIFY2(card->remind2().contains(secondLine), qPrintable(card->remind2()));
    QVERIFY(card->isVisible());
    // One signal in every row: being early or late changes the card's text, not the reported
    // status.
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).value<PushCardStatus>(), NotCheckedIn);
    // QImage compares equal only in the same format and size. So the expected picture is scaled to
    // what the label shows, and both are converted to ARGB32 first.
    const QImage shown = card->findChild<QLabel *>("lbl_image")->pixmap(Qt::ReturnByValue).toImage();
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32),
             QImage(image).scaled(shown.size()).convertToFormat(QImage::Format_ARGB32));
}

// Starts 601 s before the begin and counts whole elapsed seconds. After 1000 ms, 600 s are left:
// the clock reads 00:00:00 but the card still waits. After 1999 ms it is still 600; at 2000 ms it
// is 599, below 600, and the card opens. A first answer of exactly 600 s opens at once, as
// checkInWindow_data() has it; a running countdown needs one second more.
void TestPushCard::countdownOpensBelow600()
{
    QVERIFY(startAt(timeText(kStart.addSecs(-601))));
    PushCardWidget *card = m_pushCard->card();
    QVERIFY(card->remind2().contains("00:00:01"));
    m_nowMs += 1000;
    // Called directly instead of waiting for the timer. The remaining time comes from the clock,
    // so a tick of the real timer in between changes nothing.
    m_pushCard->onCountdownTimeout();
    QVERIFY(card->remind2().contains("00:00:00"));
    QVERIFY(m_pushCard->isCountdownRunning());
    m_nowMs += 999; // 1.999 s: still one whole second
    m_pushCard->onCountdownTimeout();
    QVERIFY(!card->canPushCard());
    m_nowMs += 1;
    m_pushCard->onCountdownTimeout();
    QVERIFY(card->canPushCard());
    QCOMPARE(card->remind(), QStringLiteral("开始上课要打卡哟！！"));
    QVERIFY(!card->isRemind2Visible());
    QVERIFY(!m_pushCard->isCountdownRunning());
}

// The role decides which flag counts: pushed for a teacher, stuPushed for a student. But pushed
// and sectEnd have to be present before anything is emitted at all.
void TestPushCard::courseInformation_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<TestHttpServer::Reply>("reply");
    QTest::addColumn<int>("emitted"); // -1: nothing
    QTest::addColumn<bool>("asksTime");

    const int teacher = SessionData::TeacherRole;
    const int student = SessionData::StudentRole;
    QTest::newRow("teacher checked in") << teacher << courseInfo("1", "0") << int(CheckedIn) << false;
    QTest::newRow("teacher not checked in") << teacher << courseInfo("0", "1") << int(NotCheckedIn) << true;
    // Only the text "1" means checked in; the number 1 does not. The unreadable lesson times do
    // not stop the card either: it still goes on to ask for the service time.
    QTest::newRow("teacher flag as a number")
        << teacher << envelope(QJsonObject {{"sectBegin", "x"}, {"sectEnd", "y"}, {"pushed", 1}}) << int(NotCheckedIn)
        << true;
    QTest::newRow("student checked in") << student << courseInfo("0", "1") << int(CheckedIn) << false;
    // The teacher's flag is "1" here and must not be taken for the student's own.
    QTest::newRow("student without stuPushed") << student << courseInfo("1") << int(NotCheckedIn) << true;
    QTest::newRow("no pushed at all") << teacher << courseInfo(QString(), "1") << -1 << false;
    QTest::newRow("no sectEnd") << teacher << envelope(QJsonObject {{"sectBegin", timeText(kStart)}, {"pushed", "0"}})
                                << -1 << false;
    // All the fields are there and say checked in, but beside a code of 500, so they count for
    // nothing.
    QTest::newRow("refused request")
        << teacher
        << TestHttpServer::Reply::json(
               R"({"code":500,"sectBegin":"2026-12-13 10:00:00","sectEnd":"x","pushed":"1","stuPushed":"1"})")
        << -1 << false;
}

void TestPushCard::courseInformation()
{
    QFETCH(int, role);
    QFETCH(TestHttpServer::Reply, reply);
    QFETCH(int, emitted);
    QFETCH(bool, asksTime);

    setRole(role);
    m_server->setReply(kAdmin + "getCourseInfo", reply);
    m_server->setReply(kAdmin + "getServerTime", serviceTime(timeText(kStart)));
    QSignalSpy status(m_pushCard.get(), &DoPushCard::sigPushCardStatusChanged);
    m_pushCard->start();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(kAdmin + "getCourseInfo"), 1, kWaitMs);
    if (emitted >= 0) {
        QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, kWaitMs);
        QCOMPARE(int(status.at(0).at(0).value<PushCardStatus>()), emitted);
    }
    if (asksTime)
        QTRY_VERIFY_WITH_TIMEOUT(m_pushCard->card() && m_pushCard->card()->isShown(), kWaitMs);
    // A signal or request too many can only be noticed by giving it time to arrive, so the exact
    // counts are compared after this pause.
    QTest::qWait(100);
    QCOMPARE(status.count(), emitted >= 0 ? 1 : 0);
    QCOMPARE(m_server->requestCount(kAdmin + "getServerTime"), asksTime ? 1 : 0);
    // Checked in already: no card until the title button asks for it.
    if (emitted == CheckedIn) {
        QVERIFY(!m_pushCard->card());
        m_pushCard->showWidget();
        QCOMPARE(m_pushCard->card()->remind(), QStringLiteral("已打卡"));
        QVERIFY(!m_pushCard->card()->canPushCard());
    }
    // Unusable information: the title button shows an empty failure and asks nothing.
    if (emitted < 0) {
        m_pushCard->showWidget();
        QCOMPARE(m_pushCard->card()->remind(), QString());
        QTest::qWait(100);
        QCOMPARE(m_server->requestCount(kAdmin + "getServerTime"), 0);
    }
}

// Each row breaks one of the two questions that start() asks in turn. When the first fails, the
// second is not reached.
void TestPushCard::failedQuestionAskedAgainWhenTheClassIsBack_data()
{
    QTest::addColumn<QString>("failing"); // the operation whose request fails while the class is away
    QTest::newRow("course information") << "getCourseInfo";
    QTest::newRow("service time") << "getServerTime";
}

// A lesson entered, or a card asked for, while the services were away: once
// the class is back the card comes by itself, with no question asked twice.
void TestPushCard::failedQuestionAskedAgainWhenTheClassIsBack()
{
    QFETCH(QString, failing);
    m_server->setReply(kAdmin + "getCourseInfo", courseInfo("0", "0"));
    m_server->setReply(kAdmin + "getServerTime", serviceTime(timeText(kStart)));
    // Replaces the good reply set just above for the failing operation; the other one keeps its
    // own.
    m_server->setReply(kAdmin + failing, TestHttpServer::Reply::json(R"({"code":500})"));
    m_pushCard->askAgainWhatFailed(); // nothing failed yet: nothing is asked
    m_pushCard->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_pushCard->hasFailedQuestion(), kWaitMs);
    QVERIFY(!m_pushCard->card());
    // 1 when the course information failed, 2 when it was answered and the service time failed.
    const int asked = m_server->requests().size();

    m_server->setReply(kAdmin + "getCourseInfo", courseInfo("0", "0"));
    m_server->setReply(kAdmin + "getServerTime", serviceTime(timeText(kStart)));
    m_pushCard->askAgainWhatFailed();
    QTRY_VERIFY_WITH_TIMEOUT(m_pushCard->card() && m_pushCard->card()->isShown(), kWaitMs);
    QCOMPARE(m_pushCard->card()->remind(), QStringLiteral("开始上课要打卡哟！！"));
    // Once failed and once answered.
    QCOMPARE(m_server->requestCount(kAdmin + failing), 2);
    // Answered now: a later return asks nothing.
    m_pushCard->askAgainWhatFailed();
    QTest::qWait(100);
    // Repeating the course information leads on to the service time, which makes two more
    // requests; repeating the service time takes one. Both rows end at three in all.
    QCOMPARE(m_server->requests().size(), asked + (failing == "getCourseInfo" ? 2 : 1));
}

void TestPushCard::refusalThenAcceptedCheckIn()
{
    QVERIFY(startAt(timeText(kStart)));
    m_server->setReplies(kAdmin + "getCourseInfo", {courseInfo("0", "0")});
    // Answers in turn: the first press is refused with the service's own message, the second is
    // accepted.
    m_server->setReplies(
        kAdmin + "pushCard",
        {TestHttpServer::Reply::json(R"({"code":201,"message":"不在打卡时间"})"), envelope(QJsonObject())});
    // Made after startAt(), so the NotCheckedIn signal of the start is not among those counted
    // below.
    QSignalSpy status(m_pushCard.get(), &DoPushCard::sigPushCardStatusChanged);

    clickCardButton();
    QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, kWaitMs);
    QCOMPARE(status.at(0).at(0).value<PushCardStatus>(), CheckInFailed);
    QCOMPARE(m_pushCard->status(), CheckInFailed);
    QCOMPARE(m_pushCard->card()->remind(), QStringLiteral("不在打卡时间"));
    QVERIFY(!m_pushCard->card()->canPushCard());
    // One from startAt() and one from the press, which asks for the course information besides
    // sending the check-in.
    QCOMPARE(m_server->requestCount(kAdmin + "getCourseInfo"), 2);
    QCOMPARE(m_pushCard->lastErrorCode(), 201);

    // Again from the title button: the failure, then the open view from the service time.
    m_pushCard->showWidget();
    // Has to be compared before the event loop runs again, since the answer with the service time
    // replaces this text with the open view.
    QCOMPARE(m_pushCard->card()->remind(), QStringLiteral("不在打卡时间"));
    QTRY_VERIFY_WITH_TIMEOUT(m_pushCard->card()->canPushCard(), kWaitMs);
    clickCardButton();
    QTRY_COMPARE_WITH_TIMEOUT(status.count(), 2, kWaitMs);
    QCOMPARE(status.at(1).at(0).value<PushCardStatus>(), CheckedIn);
    QCOMPARE(m_pushCard->card()->remind(), QStringLiteral("打卡成功，开始上课吧~"));
    QCOMPARE(m_server->requestCount(kAdmin + "pushCard"), 2);

    // Checked in: the card's button asks nothing more.
    m_pushCard->onPushCardTask();
    QTest::qWait(100);
    // The second attempt brought this to 3; the call on a card already checked in must not add a
    // fourth.
    QCOMPARE(m_server->requestCount(kAdmin + "getCourseInfo"), 3);
}

void TestPushCard::checkInRequest_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QByteArray>("roleId");
    QTest::addColumn<bool>("sendsLoginName");
    QTest::newRow("teacher") << int(SessionData::TeacherRole) << QByteArray("2") << false;
    QTest::newRow("student") << int(SessionData::StudentRole) << QByteArray("1") << true;
}

void TestPushCard::checkInRequest()
{
    QFETCH(int, role);
    QFETCH(QByteArray, roleId);
    QFETCH(bool, sendsLoginName);

    setRole(role);
    QVERIFY(startAt(timeText(kStart)));
    // An empty object is enough for success: data has to be there, not to hold anything.
    m_server->setReply(kAdmin + "pushCard", envelope(QJsonObject()));
    clickCardButton();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount(kAdmin + "pushCard"), 1, kWaitMs);
    const TestHttpServer::Request request = m_server->requests(kAdmin + "pushCard").at(0);
    QCOMPARE(request.method, QByteArray("POST"));
    QVERIFY(!request.header("sign").isEmpty());
    // In a multipart form a blank line parts a field's header from its value, so name and value
    // are matched together across it.
    QVERIFY(request.body.contains("name=\"roomId\"\r\n\r\nR1001"));
    QVERIFY(request.body.contains("name=\"roleId\"\r\n\r\n" + roleId));
    QCOMPARE(request.body.contains("name=\"loginName\"\r\n\r\nstu.login"), sendsLoginName);
    QTRY_COMPARE_WITH_TIMEOUT(m_pushCard->status(), CheckedIn, kWaitMs);
}

// None of these answers carries a message, so the card has to supply its own text. Several differ
// in one character only: codes 16, 17 and 18 end in one, two and three exclamation marks, so the
// texts must be compared whole.
void TestPushCard::refusalTexts_data()
{
    QTest::addColumn<TestHttpServer::Reply>("reply");
    QTest::addColumn<int>("errCode");
    QTest::addColumn<QString>("text");
    QTest::newRow("no answer in time") << TestHttpServer::Reply::noAnswer() << 19
                                       << QStringLiteral("网络开小差儿，请稍后重试！");
    QTest::newRow("code 16") << TestHttpServer::Reply::json(R"({"code":16})") << 16
                             << QStringLiteral("服务器返回数据错误！");
    // Codes 17, 18 and 19 are not in the replies; the client assigns them to an answer without
    // data, one that is not JSON and one that never came.
    QTest::newRow("not json") << TestHttpServer::Reply::withBody("text/plain", "<html>") << 18
                              << QStringLiteral("服务器返回数据错误！！！");
    QTest::newRow("no data") << TestHttpServer::Reply::json(R"({"code":100})") << 17
                             << QStringLiteral("服务器返回数据错误！！");
    QTest::newRow("other code") << TestHttpServer::Reply::json(R"({"code":500})") << 500
                                << QStringLiteral("网络开小差，请稍后重试！");
}

void TestPushCard::refusalTexts()
{
    QFETCH(TestHttpServer::Reply, reply);
    QFETCH(int, errCode);
    QFETCH(QString, text);

    QVERIFY(startAt(timeText(kStart)));
    // Only the check-in left unanswered is timed short, so that its time-out
    // comes soon.
    if (reply.mode == TestHttpServer::Reply::NoAnswer)
        m_pushCard->setRequestTimeoutMs(500);
    m_server->setReply(kAdmin + "pushCard", reply);
    clickCardButton();
    QTRY_COMPARE_WITH_TIMEOUT(m_pushCard->status(), CheckInFailed, kWaitMs);
    QCOMPARE(m_pushCard->lastErrorCode(), errCode);
    QCOMPARE(m_pushCard->card()->remind(), text);
}

// The object under test was built while plain HTTP was still allowed, and the change must hold all
// the same. So the setting has to be read no earlier than start().
void TestPushCard::plainHttpOnlyWhenAllowed()
{
    // The check-in goes to the configured service; a plain-HTTP host is used
    // only where the settings allow it.
    writeSetting(userSettingsFile(), "Service", "allowPlainHttp", 0);
    // A usable answer is ready, so a count of zero means that the client held its request back.
    m_server->setReply(kAdmin + "getCourseInfo", courseInfo("0", "0"));
    QSignalSpy status(m_pushCard.get(), &DoPushCard::sigPushCardStatusChanged);
    m_pushCard->start();
    QTest::qWait(300);
    QCOMPARE(m_server->requests().size(), 0);
    QCOMPARE(status.count(), 0);
    QCOMPARE(m_pushCard->status(), NotCheckedIn);
}

// Uses a session that was never given a room record. The object from init() is not started here,
// so a request reaching the server could only come from this one.
void TestPushCard::withoutARoomNothingIsAsked()
{
    SessionInfo noRoom;
    DoPushCard pushCard(m_window.get(), &noRoom);
    QSignalSpy status(&pushCard, &DoPushCard::sigPushCardStatusChanged);
    pushCard.start();
    QTest::qWait(300);
    QCOMPARE(m_server->requests().size(), 0);
    QCOMPARE(status.count(), 0);
}

// 21 characters are the longest first line that keeps the low card; one more, or any second line,
// makes it 30 pixels higher.
void TestPushCard::cardHeight_data()
{
    QTest::addColumn<QString>("remind");
    QTest::addColumn<QString>("secondLine");
    QTest::addColumn<int>("height");
    QTest::newRow("21 characters") << QString(21, QChar(0x6253)) << QString() << 220;
    QTest::newRow("22 characters") << QString(22, QChar(0x6253)) << QString() << 250;
    QTest::newRow("second line") << QStringLiteral("已打卡") << QStringLiteral("x") << 250;
}

void TestPushCard::cardHeight()
{
    QFETCH(QString, remind);
    QFETCH(QString, secondLine);
    QFETCH(int, height);

    // Stands before the card so that it catches what Qt reports while the card is built and laid
    // out.
    const QtMessages messages;
    PushCardWidget card(true, m_window.get());
    card.setRemind(remind);
    card.setRemind2(secondLine);
    card.show();
    // The widget itself covers the whole window; card() is the 300 pixel wide panel centred in it.
    QCOMPARE(card.size(), m_window->size());
    QCOMPARE(card.card()->size(), QSize(300, height));
    QCOMPARE(card.card()->geometry().center(), card.rect().center());
    // Laid out without a complaint from Qt (an empty line has no height).
    QVERIFY2(messages.all().isEmpty(), qPrintable(messages.all().join('\n')));
}

void TestPushCard::cardLeavesOnlyByFading()
{
    PushCardWidget card(false, m_window.get());
    card.setFadeDurationMs(10);
    card.setCanPushCard(false);
    card.show();
    QVERIFY(card.isShown());
    card.hide(); // a shown card stays
    QVERIFY(card.isVisible());
    QTest::mouseClick(card.findChild<QPushButton *>("btnClose"), Qt::LeftButton);
    // isShown() turns false as soon as the card is closed, while isVisible() stays true until the
    // fade has ended. Other cases rely on the difference.
    QVERIFY(!card.isShown());
    QTRY_VERIFY_WITH_TIMEOUT(!card.isVisible(), kWaitMs);
}

void TestPushCard::cardClosedWhileCheckingInStaysClosed()
{
    // The card is closed while its check-in is on its way: the answer lands
    // during the fade-out (long enough to outlast any answer here), which it
    // must not turn back into a card over the classroom.
    QVERIFY(startAt(timeText(kStart)));
    m_server->setReply(kAdmin + "pushCard", envelope(QJsonObject()));
    PushCardWidget *card = m_pushCard->card();
    // Ten minutes, against a longest wait of 30 s: the card is sure to be still fading when the
    // answer is checked.
    card->setFadeDurationMs(600000);
    clickCardButton();
    QTest::mouseClick(card->findChild<QPushButton *>("btnClose"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_pushCard->status(), CheckedIn, kWaitMs);
    QVERIFY(card->isVisible()); // still fading out
    QVERIFY(!card->isShown());
    // The status follows the answer, but the closed card keeps its old text.
    QVERIFY(card->remind() != QStringLiteral("打卡成功，开始上课吧~"));
}

void TestPushCard::classClicksPassTheCardOnlyWhileItFadesOut()
{
    // Made before the card, so the card, a later child of the same window, lies on top of it. Its
    // corner is clear of the centred panel, so a click there meets only the card's surrounding
    // area.
    auto *inClass = new QPushButton(QStringLiteral("in class"), m_window.get());
    inClass->setGeometry(10, 10, 80, 30);
    inClass->show();
    PushCardWidget card(false, m_window.get());
    card.setFadeDurationMs(600000); // still on its way out at every click below
    card.setCanPushCard(false);
    QSignalSpy clicked(inClass, &QPushButton::clicked);
    const auto clickInClass = [&] {
        // Sent to the window rather than to the button, so that Qt itself picks the widget under
        // the point. A click given to the button directly would get past the card in any state.
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier, inClass->geometry().center());
    };

    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    clickInClass();
    QCOMPARE(clicked.count(), 0);
    QTest::mouseClick(card.findChild<QPushButton *>("btnClose"), Qt::LeftButton);
    clickInClass();
    QVERIFY(card.isVisible());
    QCOMPARE(clicked.count(), 1);

    // Showing the card again in the middle of its fade has to undo the letting through of clicks,
    // so the count stays at 1.
    card.show(); // back while it was fading: in the way again
    clickInClass();
    QCOMPARE(clicked.count(), 1);
}

QTEST_MAIN(TestPushCard)
#include "tst_pushcard.moc"
