#include "http/tavrohttpproxy.h"
#include "lessonservices.h"
#include "requestcoursestate.h"
#include "servicetestkit.h"
#include "signalwaits.h"
#include "testdatahome.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(HttpReply)

namespace {
const QString kClassStatus = QStringLiteral("/durazud/service_admin_platform/getClassLiveStatus");
} // namespace

class TestRequestCourseState : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void answersWithTheRoomsState_data();
    void answersWithTheRoomsState();
    void takesOnlyAnswersToItsOwnRequests();
    void answersReachNobodyElse();

private:
    TestDataHome m_home;
    QTemporaryDir m_data;
    std::unique_ptr<LessonServices> m_services;
};

void TestRequestCourseState::initTestCase()
{
    QVERIFY(m_home.isValid() && m_data.isValid());
    QString error;
    m_services = startForClient(m_data.path(), &error);
    QVERIFY2(m_services, qPrintable(error));
}

void TestRequestCourseState::answersWithTheRoomsState_data()
{
    QTest::addColumn<HttpReply>("reply");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("state");
    QTest::newRow("over") << HttpReply::json(R"({"code":100,"data":{"status":2,"duration":45}})") << true << 2;
    QTest::newRow("running") << HttpReply::json(R"({"code":100,"data":{"status":1,"duration":5}})") << true << 1;
    QTest::newRow("refused") << HttpReply::json(R"({"code":102})") << false << 1;
    QTest::newRow("server error") << HttpReply::text(500, "down") << false << 1;
    // A hung server: the request is given up at its time limit, so that the
    // class's watch for its end never piles up requests that wait for ever.
    QTest::newRow("no answer") << HttpReply::noAnswer() << false << 1;
}

void TestRequestCourseState::answersWithTheRoomsState()
{
    QFETCH(HttpReply, reply);
    m_services->queueReplies(kClassStatus, {reply});
    RequestCourseState state;
    IRequestCourseState &asked = state;
    QSignalSpy answers(&asked, &IRequestCourseState::sigCourseState);
    asked.request(QStringLiteral("R1|7"));
    const QList<QVariant> answer = takeOnlySignal(answers, 60000);
    QCOMPARE(answer.size(), 3);
    QTEST(answer[0].toBool(), "success");
    QCOMPARE(answer[1].toString(), QStringLiteral("R1|7"));
    QTEST(answer[2].toInt(), "state");
}

void TestRequestCourseState::takesOnlyAnswersToItsOwnRequests()
{
    RequestCourseState mine;
    RequestCourseState other;
    QSignalSpy mineAnswers(&mine, &IRequestCourseState::sigCourseState);
    QSignalSpy otherAnswers(&other, &IRequestCourseState::sigCourseState);
    other.request(QStringLiteral("R2"));
    QVERIFY(!takeOnlySignal(otherAnswers).isEmpty());
    QCOMPARE(mineAnswers.count(), 0);
    // Two answers for one room reach both: each takes the one it asked for.
    mine.request(QStringLiteral("R1001"));
    other.request(QStringLiteral("R1001"));
    QTRY_VERIFY_WITH_TIMEOUT(mineAnswers.count() >= 1 && otherAnswers.count() >= 1, 10000);
    QTest::qWait(300);
    QCOMPARE(mineAnswers.count(), 1);
    QCOMPARE(otherAnswers.count(), 1);
}

// The class window reads the status on entry and takes each status answer
// as one: a student asking again and again whether the class is over must
// not enter the class again with each answer (a start report each time).
void TestRequestCourseState::answersReachNobodyElse()
{
    QSignalSpy statusAnswers(TavroHttpProxy::instance(), &TavroHttpProxy::classStatus);
    RequestCourseState state;
    QSignalSpy answers(&state, &IRequestCourseState::sigCourseState);
    state.request(QStringLiteral("R1001"));
    state.request(QStringLiteral("R1001"));
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, 10000);
    QTest::qWait(300);
    QCOMPARE(statusAnswers.count(), 0);
}

QTEST_GUILESS_MAIN(TestRequestCourseState)
#include "tst_requestcoursestate.moc"
