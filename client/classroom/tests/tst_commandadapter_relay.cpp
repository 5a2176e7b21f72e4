// Two clients of a lesson, each a command adapter over the websocket
// signalling service, through the signalling relay of the local lesson
// services.
#include "relayclients.h"
#include "testlog.h"

#include <QTemporaryDir>
#include <QtTest>

using Client = RelayClient;

class TestCommandAdapterRelay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void twoClientsExchangeCommands();
    void secondLoginKicksTheFirst();
    void lostLinkComesBack();
    void refusedSendIsResent();
    void sendHandedOnBeforeItsLinkWentArrivesOnce_data();
    void sendHandedOnBeforeItsLinkWentArrivesOnce();
    void newLoginWithTheSameIdsIsDelivered_data();
    void newLoginWithTheSameIdsIsDelivered();
    void commandsWaitWhileTheLoginIsRefused();

private:
    // A client as the program makes it, from the settings the services wrote.
    std::unique_ptr<Client> client(const QString &account);
    bool join(Client &client);
    QString signallingToken(const QString &account);

    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<LessonServices> m_services;
    QString m_teacher;
    QString m_student;
    QString m_room;
};

void TestCommandAdapterRelay::initTestCase()
{
    startTestLog();
}

void TestCommandAdapterRelay::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    QString error;
    m_services = startForClient(m_data->path(), &error);
    QVERIFY2(m_services, qPrintable(error));
    const Fixture &fixture = m_services->fixture();
    m_room = fixture.rooms.first().roomId;
    m_teacher = fixture.rooms.first().teacher;
    m_student = fixture.rooms.first().student;
    QCOMPARE(SignallingSettings::relayUrl().toString(), m_services->wsUrl() + "/signalling");
}

void TestCommandAdapterRelay::cleanup()
{
    m_services.reset();
    m_data.reset();
}

std::unique_ptr<Client> TestCommandAdapterRelay::client(const QString &account)
{
    return makeRelayClient(account);
}

QString TestCommandAdapterRelay::signallingToken(const QString &account)
{
    return ::signallingToken(*m_services, m_room, account);
}

bool TestCommandAdapterRelay::join(Client &client)
{
    return joinLesson(*m_services, m_room, client);
}

void TestCommandAdapterRelay::twoClientsExchangeCommands()
{
    auto teacher = client(m_teacher);
    auto student = client(m_student);
    QVERIFY(join(*teacher));
    QVERIFY(join(*student));
    QTRY_VERIFY(teacher->log->events.contains("userJoined"));

    const QString board(20000, QLatin1Char('b')); // four chunks on the wire
    teacher->adapter->sendCommand(32, 24, R"({"fileId":"F1","currentPage":2})");
    teacher->adapter->sendCommand(16, 7, board);
    teacher->adapter->sendCommand(48, 16, QString());
    QTRY_COMPARE(student->log->commands,
                 QStringList({R"(32,24:{"fileId":"F1","currentPage":2})", "16,7:" + board, "48,16:"}));
    student->adapter->sendCommand(96, 0, QStringLiteral("小明,1"));
    QTRY_COMPARE(teacher->log->commands, QStringList {QStringLiteral("96,0:小明,1")});
    QTRY_COMPARE(teacher->adapter->sentCount(), 0);
}

void TestCommandAdapterRelay::secondLoginKicksTheFirst()
{
    auto teacher = client(m_teacher);
    auto student = client(m_student);
    QVERIFY(join(*teacher));
    QVERIFY(join(*student));
    auto again = client(m_teacher);
    QVERIFY(join(*again));
    QTRY_VERIFY(teacher->log->events.contains("kicked"));
    const QStringList events = teacher->log->events;
    QCOMPARE(events.mid(events.indexOf("logout")), QStringList({"logout", "kicked"}));
    QVERIFY(!teacher->adapter->isJoined());

    // The one logged in now speaks for the account; the first one stays out.
    again->adapter->sendCommand(48, 17, QString());
    QTRY_COMPARE(student->log->commands, QStringList {"48,17:"});
    QTest::qWait(200);
    QCOMPARE(teacher->log->events.count("loginSuccess"), 1);
}

void TestCommandAdapterRelay::lostLinkComesBack()
{
    auto teacher = client(m_teacher);
    auto student = client(m_student);
    QVERIFY(join(*teacher));
    QVERIFY(join(*student));
    QVERIFY(m_services->dropSignallingLink(m_teacher));
    QTRY_VERIFY(teacher->log->events.contains("reconnecting"));
    teacher->adapter->sendCommand(16, 9, "0.25,0.75"); // waits for the link
    QTRY_VERIFY_WITH_TIMEOUT(teacher->log->events.contains("reconnected"), 20000);
    QTRY_VERIFY(teacher->adapter->isJoined());
    teacher->adapter->sendCommand(16, 10, QString());
    QTRY_COMPARE(student->log->commands, QStringList({"16,9:0.25,0.75", "16,10:"}));
}

void TestCommandAdapterRelay::refusedSendIsResent()
{
    auto teacher = client(m_teacher);
    auto student = client(m_student);
    QVERIFY(join(*teacher));
    QVERIFY(join(*student));
    m_services->failNextSends(2, 106);
    teacher->adapter->sendCommand(32, 31, "3");
    QTRY_COMPARE(student->log->commands, QStringList {"32,31:3"});
    QTRY_COMPARE(teacher->adapter->sentCount(), 0);
}

void TestCommandAdapterRelay::sendHandedOnBeforeItsLinkWentArrivesOnce_data()
{
    QTest::addColumn<int>("payloadChars");
    QTest::addColumn<int>("messages");
    QTest::newRow("one message") << 40 << 1;
    QTest::newRow("four chunks") << 20000 << 4;
}

// The relay hands the teacher's message on and the link goes before its
// answer: the teacher sends it again on the next link, and the student
// still gets it once.
void TestCommandAdapterRelay::sendHandedOnBeforeItsLinkWentArrivesOnce()
{
    QFETCH(int, payloadChars);
    QFETCH(int, messages);
    auto teacher = client(m_teacher);
    auto student = client(m_student);
    QVERIFY(join(*teacher));
    QVERIFY(join(*student));
    const QString payload(payloadChars, QLatin1Char('m'));
    m_services->dropSignallingLinkAfterSends(m_teacher, messages);
    teacher->adapter->sendCommand(16, 7, payload);
    QTRY_COMPARE(student->log->commands, QStringList {"16,7:" + payload});
    QTRY_VERIFY_WITH_TIMEOUT(teacher->log->events.contains("reconnected"), 20000);
    // Only the relay's answers to the resends can have emptied the list.
    QTRY_COMPARE_WITH_TIMEOUT(teacher->adapter->sentCount(), 0, 20000);

    teacher->adapter->sendCommand(48, 16, QString());
    QTRY_COMPARE(student->log->commands, QStringList({"16,7:" + payload, "48,16:"}));
}

void TestCommandAdapterRelay::newLoginWithTheSameIdsIsDelivered_data()
{
    QTest::addColumn<bool>("newProcess");
    QTest::newRow("logged out and in again") << false;
    QTest::newRow("a client started again") << true;
}

// Message ids start again after a logout and in a new client: the relay
// hands their messages on, even one whose id and text it has seen before.
void TestCommandAdapterRelay::newLoginWithTheSameIdsIsDelivered()
{
    QFETCH(bool, newProcess);
    auto teacher = client(m_teacher);
    auto student = client(m_student);
    QVERIFY(join(*teacher));
    QVERIFY(join(*student));
    QCOMPARE(teacher->adapter->nextMessageId(), 1);
    teacher->adapter->sendCommand(16, 7, "same");
    QTRY_COMPARE(student->log->commands, QStringList {"16,7:same"});

    QStringList expected {"16,7:same"};
    if (newProcess) {
        teacher.reset();
        teacher = client(m_teacher);
    } else {
        teacher->adapter->logout();
        // The first message of this login takes id 0.
        QTRY_VERIFY(teacher->log->events.contains("logout"));
        teacher->adapter->sendCommand(48, 16, QString());
        expected << "48,16:";
    }
    QVERIFY(join(*teacher));
    QTRY_COMPARE(student->log->commands, expected);
    QCOMPARE(teacher->adapter->nextMessageId(), 1);
    teacher->adapter->sendCommand(16, 7, "same");
    expected << "16,7:same";
    QTRY_COMPARE(student->log->commands, expected);
}

// The link comes back but refuses the old token: what the teacher sends
// meanwhile waits, paced, and arrives once a fresh token has logged in.
void TestCommandAdapterRelay::commandsWaitWhileTheLoginIsRefused()
{
    auto teacher = client(m_teacher);
    auto student = client(m_student);
    QVERIFY(join(*teacher));
    QVERIFY(join(*student));
    m_services->forgetTokens();
    QVERIFY(m_services->dropSignallingLink(m_teacher));
    QTRY_VERIFY_WITH_TIMEOUT(teacher->log->events.contains("tokenRefused 101"), 20000);
    teacher->adapter->sendCommand(16, 9, "0.25,0.75");
    teacher->adapter->sendCommand(16, 10, QString());
    QTRY_COMPARE(teacher->adapter->linkWaitCount(), 1);
    QTest::qWait(1000); // a message resent without a pause would be lost by now

    teacher->adapter->setToken(signallingToken(m_teacher));
    teacher->adapter->doLogin();
    QTRY_COMPARE_WITH_TIMEOUT(teacher->log->events.count("loginSuccess"), 2, 20000);
    teacher->adapter->joinChannel(m_room);
    QTRY_COMPARE(student->log->commands, QStringList({"16,9:0.25,0.75", "16,10:"}));
    QTRY_COMPARE(teacher->adapter->sentCount(), 0);
    // A copy sent twice would reach the student before a later command.
    teacher->adapter->sendCommand(16, 9, "0.5,0.5");
    QTRY_COMPARE(student->log->commands, QStringList({"16,9:0.25,0.75", "16,10:", "16,9:0.5,0.5"}));
}

QTEST_MAIN(TestCommandAdapterRelay)
#include "tst_commandadapter_relay.moc"
