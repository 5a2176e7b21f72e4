/*
 * Tests a local-socket message link from both ends inside one process. A client wraps text in a
 * JSON message with an index, and either queues it and reports the outcome by signal, or blocks
 * until the send is over. The server takes one message per connection, passes its text on by
 * signal and echoes the message when an acknowledgement is wanted. The servers here live on the
 * test thread and work only while its event loop runs, so the tests wait with the QTRY macros and
 * put blocking sends that need an echo on another thread. Where replies must be wrong or absent, a
 * scripted server takes the real one's place.
 */
#include "localclientwrapper.h"
#include "localserverwrapper.h"
#include "messagebuffer.h"
#include "nonblocklocalclient.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// An upper bound, not a delay: the QTRY macros return as soon as their condition holds, so only a
// failing test spends the full 20 s.
constexpr int kWaitMs = 20000;

// Unique per run and per use, so parallel test runs never meet.
QString uniqueName()
{
    // A plain int is enough because the names are all made on the test thread. Process 4242 would
    // get orbi-test-4242-1, then orbi-test-4242-2.
    static int counter = 0;
    return QStringLiteral("orbi-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

// Has the shape in which a QSignalSpy stores one signal_sendresult, so a whole emission is
// compared at once. In these tests code 0 means acknowledged, 1 that time ran out with the
// connection still open, and 2 that no server was there or it closed the connection without a
// valid echo.
QVariantList result(int index, int code)
{
    return {index, code};
}

// A stand-in for another program's server: once a message has arrived it writes a
// fixed reply ("echo" writes the message back, empty writes nothing) and then
// closes the connection or holds it open.
class ScriptedServer : public QObject
{
public:
    ScriptedServer(const QByteArray &reply, bool closes)
    {
        // The lambdas outlive the constructor call, so reply and closes are captured by value. One
        // newConnection signal may stand for several waiting connections, hence the loop until
        // none is left.
        connect(&m_server, &QLocalServer::newConnection, this, [this, reply, closes] {
            while (QLocalSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QLocalSocket::readyRead, this, [this, socket, reply, closes] {
                    // Bytes are gathered per socket, so connections served at the same time do not
                    // mix. The sockets stay children of m_server until it is destroyed, so a
                    // pointer used as a key is not reused for a later connection.
                    QByteArray &bytes = m_partial[socket];
                    bytes += socket->readAll();
                    // A message may come in several reads. A closing brace as the last byte so far
                    // is taken as its end, which suits the short, flat messages these tests send
                    // but not text with braces in it.
                    if (!bytes.endsWith('}')) {
                        return;
                    }
                    received << QString::fromUtf8(bytes);
                    socket->write(reply == "echo" ? bytes : reply);
                    if (closes) {
                        // disconnectFromServer first lets pending bytes go out, so the reply
                        // written just above still reaches the client before the close.
                        socket->disconnectFromServer();
                    }
                });
            }
        });
    }
    bool listen(const QString &name) { return m_server.listen(name); }

    int connections = 0;
    QStringList received;

private:
    QLocalServer m_server;
    QHash<QLocalSocket *, QByteArray> m_partial;
};

// A LocalServerWrapper under a fresh name, and what it received.
struct LinkServer
{
    LinkServer()
        : received(&server, &LocalServerWrapper::signal_recvdata)
    { }
    // Starting is a separate step, so a test can use the name while nobody listens on it yet.
    bool start() { return server.startServer(name); }
    QString data(int i) const { return received.at(i).at(0).toString(); }

    const QString name = uniqueName();
    // Must stay above received: members are built in the order of declaration, and the spy
    // attaches to this server in the constructor.
    LocalServerWrapper server;
    QSignalSpy received;
};

// Asks without waiting, so a QTRY macro can poll it and keep serving events in between. The tasks
// are started with std::launch::async, so the status can only be ready or timeout, not deferred.
template<typename T> bool isReady(const std::future<T> &future)
{
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The blocking sends hold their thread, so they run beside the event loop that
// serves them.
std::future<bool> sendBlocking(const QString &name, const QString &data, bool withAck, int ioTimeoutMs)
{
    // The copies made by [=] are needed because the task goes on after this function has returned
    // and its reference parameters may be gone. The client is built inside the task, so its
    // sockets belong to the thread that uses them.
    return std::async(std::launch::async, [=] {
        LocalClientWrapper client;
        client.setIoTimeoutMs(ioTimeoutMs);
        // The 3 is the time to connect, in seconds; ioTimeoutMs bounds the waiting after that.
        return withAck ? client.synchSendDataToServerWithAck(name, data, 3)
                       : client.synchSendDataToServer(name, data, 3);
    });
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data is not a test itself: it fills
// the table whose rows are fed one by one to the slot of the same name.
class TestLocalLink : public QObject
{
    Q_OBJECT
private slots:
    void messageBufferFindsTheEnd_data();
    void messageBufferFindsTheEnd();
    void queuedSendsAreAcknowledgedInOrder();
    void queuedSendWaitsForAnAbsentServer();
    void sendsShareOneCounter();
    void queuedSendWithoutAcknowledgement_data();
    void queuedSendWithoutAcknowledgement();
    void blockingSends_data();
    void blockingSends();
    void blockingSendRetriesUntilTheServerListens();
    void payloadsArriveWhole_data();
    void payloadsArriveWhole();
    void serverReadsOneMessagePerConnection_data();
    void serverReadsOneMessagePerConnection();
    void unfinishedMessageIsDroppedAtTheReceiveTimeout();
    void serverNames();
    void staleSocketFileIsReplaced();
    void nonBlockingSendsKeepCallOrder();
    void nonBlockingSendsKeepCallOrderWhileTheWorkerSends();
    void nonBlockingSendFailures();
};

void TestLocalLink::messageBufferFindsTheEnd_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    // Has one entry per chunk: whether the buffer must count as whole right after that chunk was
    // appended.
    QTest::addColumn<QList<bool>>("wholeAfter");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("one chunk") << QByteArrayList {R"({"data":"a","index":1})"} << QList<bool> {true}
                               << QByteArray(R"({"data":"a","index":1})");
    // The first chunk holds a closing brace, but inside a string, so the object is still open and
    // the buffer is not whole until the last chunk.
    QTest::newRow("brace inside a string") << QByteArrayList {R"({"data":"}",)", R"("index":1})"}
                                           << QList<bool> {false, true} << QByteArray(R"({"data":"}","index":1})");
    // The escaped quote does not end the string, so the brace behind it is still text.
    QTest::newRow("escaped quote") << QByteArrayList {R"({"data":"\"})", R"("})"} << QList<bool> {false, true}
                                   << QByteArray(R"({"data":"\"}"})");
    // The first chunk ends in the backslash and the second begins with the quote it escapes, so
    // the escape has to be remembered from one append to the next.
    QTest::newRow("split escape") << QByteArrayList {R"({"data":"\)", R"("}"})"} << QList<bool> {false, true}
                                  << QByteArray(R"({"data":"\"}"})");
    // The middle chunk closes the array and the inner object only; the last brace closes the outer
    // one. The leading space is kept in the message.
    QTest::newRow("nested") << QByteArrayList {R"( {"a":{"b":[1)", "]}", "}"} << QList<bool> {false, false, true}
                            << QByteArray(R"( {"a":{"b":[1]}})");
    // Once whole, the buffer stays whole whatever follows, and the bytes of the second object are
    // not part of the message.
    QTest::newRow("bytes after the message")
        << QByteArrayList {R"({"a":1}{"b":)", "2}"} << QList<bool> {true, true} << QByteArray(R"({"a":1})");
    // Text that does not open an object is not whole even after a brace, yet take() still gives
    // back all of it.
    QTest::newRow("not an object") << QByteArrayList {"hello", "}"} << QList<bool> {false, false}
                                   << QByteArray("hello}");
}

void TestLocalLink::messageBufferFindsTheEnd()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QList<bool>, wholeAfter);
    QFETCH(QByteArray, message);
    MessageBuffer buffer;
    for (int i = 0; i < chunks.size(); ++i) {
        buffer.append(chunks.at(i));
        QCOMPARE(buffer.isWhole(), wholeAfter.at(i));
    }
    // Taking the message must also reset the buffer. In the row with extra bytes the message is
    // {"a":1}, and the rest is dropped instead of being kept for a next message.
    QCOMPARE(buffer.take(), message);
    QVERIFY(buffer.isEmpty());
    QVERIFY(!buffer.isWhole());
}

void TestLocalLink::queuedSendsAreAcknowledgedInOrder()
{
    LinkServer server;
    QVERIFY(server.start());
    const QString name = server.name;
    LocalClientWrapper client;
    QSignalSpy results(&client, &LocalClientWrapper::signal_sendresult);

    QCOMPARE(client.sendDataToServer(name, "first"), 1);
    QCOMPARE(client.sendDataToServer(name, "second"), 2);

    // This wait runs the event loop that drives client and server alike. Each result carries the
    // index that its send call returned.
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 2, kWaitMs);
    QCOMPARE(results.at(0), result(1, 0));
    QCOMPARE(results.at(1), result(2, 0));
    // Needs no wait of its own: both sends were acknowledged, so the server must have had both
    // messages already.
    QCOMPARE(server.received.count(), 2);
    QCOMPARE(server.data(0), QString("first"));
    QCOMPARE(server.data(1), QString("second"));
}

void TestLocalLink::queuedSendWaitsForAnAbsentServer()
{
    LinkServer server;
    const QString name = server.name;
    LocalClientWrapper client;
    QSignalSpy results(&client, &LocalClientWrapper::signal_sendresult);

    // With nobody listening the send fails with code 2, but the message stays queued. The next
    // call sets the queue going again, so the results read (1, 2), (1, 0), (2, 0) and the older
    // text arrives first.
    QCOMPARE(client.sendDataToServer(name, "older"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, kWaitMs);
    QCOMPARE(results.at(0), result(1, 2));
    // An error does not retry by itself.
    QTest::qWait(100);
    QCOMPARE(results.count(), 1);

    QVERIFY(server.start());
    QCOMPARE(client.sendDataToServer(name, "newer"), 2);

    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 3, kWaitMs);
    QCOMPARE(results.at(1), result(1, 0));
    QCOMPARE(results.at(2), result(2, 0));
    QCOMPARE(server.data(0), QString("older"));
    QCOMPARE(server.data(1), QString("newer"));
}

void TestLocalLink::sendsShareOneCounter()
{
    const QString name = uniqueName();
    ScriptedServer server("echo", true);
    QVERIFY(server.listen(name));
    LocalClientWrapper client;
    QSignalSpy results(&client, &LocalClientWrapper::signal_sendresult);

    // Without an echo to wait for, the blocking send needs no second thread.
    QVERIFY(client.synchSendDataToServer(name, "blocking", 3));
    // Calls use up a number even when they send nothing. The blocking send took 1, this one
    // without a server name takes 2 and the one without data takes 3, so the queued message goes
    // out as 4. Only that one reports a result.
    QCOMPARE(client.sendDataToServer(QString(), "lost"), 2);
    QCOMPARE(client.sendDataToServer(name, QString()), 3);
    QCOMPARE(client.sendDataToServer(name, "queued"), 4);

    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, kWaitMs);
    QCOMPARE(results.at(0), result(4, 0));
    QCOMPARE(
        server.received,
        (QStringList {R"({"data":"blocking","index":0,"needAck":0})", R"({"data":"queued","index":4,"needAck":1})"}));

    // Puts the counter back, so the next send is number 1 again.
    client.reset();
    QCOMPARE(client.sendDataToServer(name, "again"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 2, kWaitMs);
    QCOMPARE(results.at(1), result(1, 0));
}

void TestLocalLink::queuedSendWithoutAcknowledgement_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("code");

    // Well-formed, but it answers index 2 while the message under way has index 1, so it must not
    // pass for an acknowledgement.
    const QByteArray wrongIndex = R"({"data":"first","index":2,"needAck":1})";
    QTest::newRow("silent, holds the connection") << QByteArray() << false << 1;
    QTest::newRow("silent, closes") << QByteArray() << true << 2;
    QTest::newRow("wrong index, holds the connection") << wrongIndex << false << 1;
    QTest::newRow("wrong index, closes") << wrongIndex << true << 2;
    QTest::newRow("garbage, closes") << QByteArray("ok") << true << 2;
    QTest::newRow("no index, closes") << QByteArray(R"({"data":"first"})") << true << 2;
}

void TestLocalLink::queuedSendWithoutAcknowledgement()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, closes);
    QFETCH(int, code);
    const QString name = uniqueName();
    ScriptedServer server(reply, closes);
    QVERIFY(server.listen(name));
    LocalClientWrapper client;
    // Keeps the rows that hold the connection short: they fail with code 1 once these 300 ms have
    // passed.
    client.setSendTimeoutMs(300);
    QSignalSpy results(&client, &LocalClientWrapper::signal_sendresult);

    QCOMPARE(client.sendDataToServer(name, "first"), 1);
    QCOMPARE(client.sendDataToServer(name, "second"), 2);

    // The failure names the message under way, and that message goes out again.
    QTRY_VERIFY_WITH_TIMEOUT(server.received.size() >= 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), kWaitMs);
    QCOMPARE(results.at(0), result(1, code));
    // The bytes are the same both times, index included: a repeat keeps its number, and "second"
    // does not overtake the unacknowledged "first".
    QCOMPARE(server.received.at(0), server.received.at(1));
    QVERIFY(server.received.at(1).contains(R"("index":1)"));
    // No reply in the table is a valid echo, so not one result may report success. qAsConst keeps
    // the loop from detaching the spy's list.
    for (const QVariantList &each : qAsConst(results)) {
        QVERIFY(each.at(1).toInt() != 0);
    }
}

// A plain send succeeds once a server has taken the data, even a silent one. An acknowledged send
// also needs an echo that matches, so silence, a wrong index and an object without an index all
// make it fail.
void TestLocalLink::blockingSends_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("withAck");
    QTest::addColumn<bool>("expected");

    QTest::newRow("echoing, acknowledged") << "wrapper" << true << true;
    QTest::newRow("echoing, plain") << "wrapper" << false << true;
    QTest::newRow("absent, acknowledged") << "absent" << true << false;
    QTest::newRow("absent, plain") << "absent" << false << false;
    QTest::newRow("silent, acknowledged") << "silent" << true << false;
    QTest::newRow("silent, plain") << "silent" << false << true;
    QTest::newRow("wrong index, acknowledged") << "wrong" << true << false;
    QTest::newRow("garbage, acknowledged") << "garbage" << true << false;
}

void TestLocalLink::blockingSends()
{
    QFETCH(QString, server);
    QFETCH(bool, withAck);
    QFETCH(bool, expected);
    // In the rows that do not start it, this only lends its name; the scripted server listens
    // under it, or nobody does.
    LinkServer wrapper;
    const QString name = wrapper.name;
    std::unique_ptr<ScriptedServer> scripted;
    if (server == "wrapper") {
        QVERIFY(wrapper.start());
    } else if (server != "absent") {
        const QByteArray reply = server == "wrong" ? R"({"data":"payload","index":1,"needAck":1})"
            : server == "garbage"                  ? "{}"
                                                   : "";
        // With closes set to false the connection stays open, so a failure comes from the reply or
        // from the timeout, not from a hang-up.
        scripted = std::make_unique<ScriptedServer>(reply, false);
        QVERIFY(scripted->listen(name));
    }

    // Only the silent server is waited out; the others answer at once.
    std::future<bool> sent = sendBlocking(name, "payload", withAck, server == "silent" ? 300 : 30000);
    // Calling get() straight away would block the thread whose event loop serves the sender, and
    // an acknowledged send would run into its timeout. Once the future is ready, get() returns at
    // once.
    QTRY_VERIFY_WITH_TIMEOUT(isReady(sent), kWaitMs);
    QCOMPARE(sent.get(), expected);
    if (server == "wrapper") {
        // A plain send can finish before the server has read the message, so its arrival gets a
        // wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(wrapper.received.count(), 1, kWaitMs);
        QCOMPARE(wrapper.data(0), QString("payload"));
    }
}

void TestLocalLink::blockingSendRetriesUntilTheServerListens()
{
    // The updater reports its result this way: up to three tries, 3 s to connect each.
    LinkServer server;
    const QString name = server.name;
    // Written by the sending thread and read by this one, as serverUp is the other way round; both
    // are atomic for that reason.
    std::atomic<int> failures {0};
    std::atomic<bool> serverUp {false};
    std::future<bool> sent = std::async(std::launch::async, [&] {
        LocalClientWrapper client;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (client.synchSendDataToServerWithAck(name, "result", 3)) {
                return true;
            }
            ++failures;
            // Holds the second try back until the server listens. Without it the remaining tries
            // could fail before start() is reached, and the count of exactly one failure would not
            // hold.
            while (!serverUp) {
                QThread::msleep(10);
            }
        }
        return false;
    });

    QTRY_COMPARE_WITH_TIMEOUT(failures.load(), 1, kWaitMs);
    QVERIFY(server.start());
    // Set only after start() has succeeded, so the try it releases finds a listening server.
    serverUp = true;

    QTRY_VERIFY_WITH_TIMEOUT(isReady(sent), kWaitMs);
    QVERIFY(sent.get());
    QCOMPARE(failures.load(), 1);
    QCOMPARE(server.received.count(), 1);
}

void TestLocalLink::payloadsArriveWhole_data()
{
    // The repeated piece is 28 bytes in UTF-8, so the large row carries 2.8 million bytes even
    // before its quotes are escaped for JSON.
    QTest::addColumn<QString>("data");
    QTest::newRow("non-ASCII") << QString("Grüße, 你好 😀");
    // Several megabytes reach the server in many reads; quotes and braces inside
    // the text must not end the message early.
    QTest::newRow("large") << QString("Grüße {\"你好\":\"}\"} 😀 ").repeated(100000);
}

void TestLocalLink::payloadsArriveWhole()
{
    QFETCH(QString, data);
    LinkServer server;
    QVERIFY(server.start());
    const QString name = server.name;

    LocalClientWrapper client;
    QSignalSpy results(&client, &LocalClientWrapper::signal_sendresult);
    client.sendDataToServer(name, data);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, kWaitMs);
    QCOMPARE(results.at(0), result(1, 0));
    QCOMPARE(server.received.count(), 1);
    QVERIFY(server.data(0) == data);

    // Sends the same text by the blocking way to the same server, which then holds two messages.
    // The echo has to come back whole as well before this send counts as acknowledged.
    std::future<bool> sent = sendBlocking(name, data, true, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(isReady(sent), kWaitMs);
    QVERIFY(sent.get());
    QCOMPARE(server.received.count(), 2);
    QVERIFY(server.data(1) == data);
}

void TestLocalLink::serverReadsOneMessagePerConnection_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<bool>("senderCloses");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QByteArray>("echo");

    // Both what the sender writes and what it expects back, since the echo repeats the message
    // byte for byte. The cut after 12 bytes falls inside the text: {"data":"hel and then lo" with
    // the rest.
    const QByteArray ack = R"({"data":"hello","index":3,"needAck":1})";
    QTest::newRow("acknowledged, in two writes")
        << QByteArrayList {ack.left(12), ack.mid(12)} << false << QString("hello") << ack;
    QTest::newRow("no acknowledgement") << QByteArrayList {R"({"data":"x","index":5,"needAck":0})"} << false
                                        << QString("x") << QByteArray();
    // Both objects come in one write; the first is delivered and the second is dropped with the
    // connection.
    QTest::newRow("second message ignored") << QByteArrayList {R"({"data":"one","index":1,"needAck":0}{"data":"two"})"}
                                            << false << QString("one") << QByteArray();
    QTest::newRow("ended by closing, unparsable")
        << QByteArrayList {R"({"data":"x")"} << true << QString() << QByteArray();
}

void TestLocalLink::serverReadsOneMessagePerConnection()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(bool, senderCloses);
    QFETCH(QString, data);
    QFETCH(QByteArray, echo);
    LinkServer server;
    QVERIFY(server.start());
    const QString name = server.name;

    // A bare socket instead of the client wrapper, so the test decides how the bytes are cut and
    // when the sender closes.
    QLocalSocket sender;
    QByteArray reply;
    connect(&sender, &QLocalSocket::readyRead, this, [&] { reply += sender.readAll(); });
    sender.connectToServer(name);
    QVERIFY(sender.waitForConnected(kWaitMs));
    for (const QByteArray &chunk : chunks) {
        sender.write(chunk);
        sender.flush();
        // Gives the server time to read this chunk by itself; written back to back, the two could
        // reach it as one.
        QTest::qWait(50);
    }
    if (senderCloses) {
        // Has to be set before the close that causes the message. The test also fails if the
        // message does not come.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^parse json erro:"));
        sender.disconnectFromServer();
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.received.count(), 1, kWaitMs);
    QCOMPARE(server.data(0), data);
    // The server closes each connection after its one message.
    QTRY_COMPARE_WITH_TIMEOUT(sender.state(), QLocalSocket::UnconnectedState, kWaitMs);
    QCOMPARE(reply, echo);
    // Leaves time for a wrong second signal to show up before the count is checked again.
    QTest::qWait(50);
    QCOMPARE(server.received.count(), 1);
}

void TestLocalLink::unfinishedMessageIsDroppedAtTheReceiveTimeout()
{
    const QString name = uniqueName();
    // The second argument is the receive timeout in milliseconds, which the warning text below
    // repeats.
    LocalServerWrapper server(nullptr, 300);
    QSignalSpy received(&server, &LocalServerWrapper::signal_recvdata);
    QVERIFY(server.startServer(name));

    QLocalSocket sender;
    sender.connectToServer(name);
    QVERIFY(sender.waitForConnected(kWaitMs));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no whole message within 300 ms"));
    // Only the closing brace is missing, so the server keeps waiting for it until the timeout.
    sender.write(R"({"data":"never ends","index":1,"needAck":1)");
    sender.flush();
    QTRY_COMPARE_WITH_TIMEOUT(sender.state(), QLocalSocket::UnconnectedState, kWaitMs);
    // Unlike a sender that closes early, which yields one empty text, a timeout yields no signal
    // at all.
    QCOMPARE(received.count(), 0);
    QCOMPARE(sender.readAll(), QByteArray()); // no echo of a message that never ended
}

void TestLocalLink::serverNames()
{
    const QString name = uniqueName();
    LocalServerWrapper first;
    // An empty name is refused. Starting twice under the same name succeeds both times.
    QVERIFY(!first.startServer(QString()));
    QVERIFY(first.startServer(name));
    QVERIFY(first.startServer(name));

    // Only this user may connect.
    const QFileInfo socketFile(QDir::tempPath() + "/" + name);
    QVERIFY(socketFile.exists());
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    // Masks out the owner's bits and requires that none of the six for group and others is set.
    QCOMPARE(socketFile.permissions() & others, QFile::Permissions());

    // A live server keeps its name.
    LocalServerWrapper second;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Unable to start the server:"));
    // The failed start must leave the first server's socket file alone, which the message sent
    // next proves by arriving at first.
    QVERIFY(!second.startServer(name));
    QSignalSpy received(&first, &LocalServerWrapper::signal_recvdata);
    LocalClientWrapper client;
    client.sendDataToServer(name, "still first");
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, kWaitMs);

    // Moving to a new name releases the old one.
    const QString moved = uniqueName();
    QVERIFY(first.startServer(moved));
    // testConnect can run on the servers' own thread, because the system completes a connection to
    // a listening socket before the server accepts it.
    QVERIFY(!client.testConnect(name, 3));
    QVERIFY(client.testConnect(moved, 3));

    // Moving to a name another live server holds fails and says so.
    const QString taken = uniqueName();
    QVERIFY(second.startServer(taken));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Unable to start the server:"));
    QVERIFY(!first.startServer(taken));
    // The holder of the name still answers after the failed move.
    QVERIFY(client.testConnect(taken, 3));

    second.stopServer();
    QVERIFY(!client.testConnect(taken, 3));
    QVERIFY(!client.testConnect(QString(), 3));
}

void TestLocalLink::staleSocketFileIsReplaced()
{
    LinkServer server;
    const QByteArray path = QFile::encodeName(QDir::tempPath() + "/" + server.name);
    // A socket file whose server died without removing it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path.constData(), sizeof(address.sun_path));
    // bind creates the file, and closing the descriptor does not remove it. What is left is a path
    // that exists but that nobody answers, which is how the server tells it from a live one.
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(QFile::decodeName(path)));

    QVERIFY(server.start());
    LocalClientWrapper client;
    client.sendDataToServer(server.name, "arrives");
    QTRY_COMPARE_WITH_TIMEOUT(server.received.count(), 1, kWaitMs);
}

void TestLocalLink::nonBlockingSendsKeepCallOrder()
{
    LinkServer server;
    QVERIFY(server.start());
    const QString name = server.name;

    QList<QPair<QString, int>> results;
    // Declared after results, so it is destroyed first and the lambda's list outlives the object
    // that signals it.
    auto client = std::make_unique<NonBlockLocalClient>();
    // Received on this thread, queued: a spy would be written from the worker.
    connect(client.get(), &NonBlockLocalClient::signal_sendresult, this,
            [&](const QString &data, int code) { results << qMakePair(data, code); });
    client->sendToServer(name, "one");
    client->sendToServer(name, "two");
    client->sendToServer(name, "three");

    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 3, kWaitMs);
    QCOMPARE(results, (QList<QPair<QString, int>> {{"one", 0}, {"two", 0}, {"three", 0}}));
    // The results and the server's signals reach this thread separately, so each gets its own
    // wait.
    QTRY_COMPARE_WITH_TIMEOUT(server.received.count(), 3, kWaitMs);
    QCOMPARE(server.data(0), QString("one"));
    QCOMPARE(server.data(1), QString("two"));
    QCOMPARE(server.data(2), QString("three"));
    client->stop();
}

void TestLocalLink::nonBlockingSendsKeepCallOrderWhileTheWorkerSends()
{
    LinkServer server;
    QVERIFY(server.start());
    const QString name = server.name;
    auto client = std::make_unique<NonBlockLocalClient>();
    // Calls keep coming while earlier sends finish, so some land just as the
    // worker moves on to the next queued one.
    const int count = 1000;
    std::thread caller([&] {
        // The fixed seed gives the same pauses in each run, from 0 to 59 microseconds, or roughly
        // 30 ms asked for over the 1000 calls.
        QRandomGenerator random(11);
        for (int i = 0; i < count; ++i) {
            client->sendToServer(name, QStringLiteral("m%1").arg(i));
            std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(60)));
        }
    });
    // Waits longer than the other tests because each of the 1000 messages has its own connection.
    // The server works on this thread while the caller thread queues.
    QTRY_COMPARE_WITH_TIMEOUT(server.received.count(), count, 60000);
    // The thread uses client by reference, so it has to end before the client goes.
    caller.join();
    for (int i = 0; i < count; ++i)
        QCOMPARE(server.data(i), QStringLiteral("m%1").arg(i));
    client->stop();
}

void TestLocalLink::nonBlockingSendFailures()
{
    QList<QPair<QString, int>> results;
    auto client = std::make_unique<NonBlockLocalClient>();
    client->setTimeoutMs(500);
    connect(client.get(), &NonBlockLocalClient::signal_sendresult, this,
            [&](const QString &data, int code) { results << qMakePair(data, code); });

    // The place before the comma is the empty server name. The refused send still reports its
    // data, with code 3, while the unanswered name gives code 2.
    QTest::ignoreMessage(QtCriticalMsg, "LocalClientWrapper::synchSendDataToServer:param null:,x");
    client->sendToServer(QString(), "x");
    client->sendToServer(uniqueName(), "y");

    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, kWaitMs);
    QCOMPARE(results, (QList<QPair<QString, int>> {{"x", 3}, {"y", 2}}));
}

// Sockets and timers need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestLocalLink)
#include "tst_locallink.moc"
