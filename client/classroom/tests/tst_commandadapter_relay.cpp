// Two clients of a lesson, each a command adapter over the websocket
// signalling service, through the signalling relay of the local lesson
// services.
#include "commandadapteragora.h"
#include "lessonservices.h"
#include "peerlog.h"
#include "servicetestkit.h"
#include "signallingsettings.h"
#include "testlog.h"
#include "websocketsignallingservice.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Client
{
    QString account;
    std::unique_ptr<CommandAdapterAgora> adapter;
    std::unique_ptr<PeerLog> log;
};

} // namespace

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

private:
    // A client as the program makes it, from the settings the services wrote.
    std::unique_ptr<Client> client(const QString &account);
    bool logIn(Client &client);
    bool join(Client &client);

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
    auto made = std::make_unique<Client>();
    made->account = account;
    made->adapter = std::make_unique<CommandAdapterAgora>(
        std::make_unique<WebSocketSignallingService>(SignallingSettings::relayUrl()),
        CommandAdapterOptions::fromSettings());
    made->log = std::make_unique<PeerLog>(made->adapter.get());
    return made;
}

bool TestCommandAdapterRelay::logIn(Client &client)
{
    nyHttpParams params;
    params.addText("channelName", m_room).addText("account", client.account).addText("uuidName", "1");
    const ServiceAnswer answer = askService(
        m_services->httpUrl() + "/durazud/service_admin_platform/createSignalingToken", RequestForm::Json, params);
    const int logins = client.log->events.count("loginSuccess");
    client.adapter->login(client.account, textAt(answer.document, "signalingToken"));
    return QTest::qWaitFor([&] { return client.log->events.count("loginSuccess") > logins; }, 10000);
}

bool TestCommandAdapterRelay::join(Client &client)
{
    if (!logIn(client))
        return false;
    const int joins = client.log->events.count("joined");
    client.adapter->joinChannel(m_room);
    return QTest::qWaitFor([&] { return client.log->events.count("joined") > joins; }, 10000);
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

QTEST_MAIN(TestCommandAdapterRelay)
#include "tst_commandadapter_relay.moc"
