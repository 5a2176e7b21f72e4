#include "lessonservices.h"
#include "mediamessage.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

namespace {

// A request that blocks the calling thread until the answer is in: with the
// services on the same thread it could never be answered.
QByteArray blockingGet(quint16 port, const QByteArray &target)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return {};
    socket.write("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(10000))
        answer += socket.readAll();
    return answer;
}

LessonServices::Options optionsIn(const QTemporaryDir &data)
{
    LessonServices::Options options;
    options.dataDir = data.path();
    return options;
}

} // namespace

// The services on a thread of their own, driven and read from the test's.
class TestLessonServicesThread : public QObject
{
    Q_OBJECT
private slots:
    void blockingCallsAreAnswered();
    void controlsReachTheServicesThread();
    void stopEndsTheListeners();
};

void TestLessonServicesThread::blockingCallsAreAnswered()
{
    QTemporaryDir data;
    LessonServices services(optionsIn(data));
    QString error;
    QVERIFY2(services.startOnThread(&error), qPrintable(error));
    const QByteArray state = blockingGet(services.httpPort(), "/state");
    QVERIFY(state.startsWith("HTTP/1.1 200"));
    QVERIFY(QJsonDocument::fromJson(state.mid(state.indexOf("\r\n\r\n") + 4)).isObject());

    services.queueReplies("/state", {HttpReply::text(503, "busy")});
    QVERIFY(blockingGet(services.httpPort(), "/state").startsWith("HTTP/1.1 503"));
    QVERIFY(blockingGet(services.httpPort(), "/state").startsWith("HTTP/1.1 200"));

    // A big answer leaves on a thread of its own.
    const QByteArray big(2 * 1024 * 1024, 'b');
    QFile file(data.filePath("files/big.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(big) == big.size());
    file.close();
    const QByteArray served = blockingGet(services.httpPort(), "/files/big.bin");
    QVERIFY(served.startsWith("HTTP/1.1 200"));
    QVERIFY(served.endsWith("\r\n\r\n" + big));
}

void TestLessonServicesThread::controlsReachTheServicesThread()
{
    QTemporaryDir data;
    LessonServices services(optionsIn(data));
    QVERIFY(services.startOnThread());
    QWebSocket link;
    QSignalSpy connected(&link, &QWebSocket::connected);
    QSignalSpy texts(&link, &QWebSocket::textMessageReceived);
    link.open(QUrl(services.wsUrl() + "/media"));
    QVERIFY(connected.wait(10000));
    link.sendBinaryMessage(QByteArray(MediaFrame::kHeaderBytes, '\0')); // no join yet: dropped
    link.sendTextMessage(R"({"op":"ping","t":1})");
    QVERIFY(texts.wait(10000));
    QCOMPARE(QJsonDocument::fromJson(texts.takeFirst().at(0).toByteArray()).object().value("dropped").toInt(), 1);
    // Controls and state cross to the services' thread and back.
    services.setTokenLifetime(1000);
    QVERIFY(!services.dropMediaLink(20001));
    QCOMPARE(services.state().value("status").toObject().value("links").toInt(), 0);
}

void TestLessonServicesThread::stopEndsTheListeners()
{
    QTemporaryDir data;
    LessonServices services(optionsIn(data));
    QVERIFY(services.startOnThread());
    const quint16 port = services.httpPort();
    services.stop();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!socket.waitForConnected(2000));
    // And it starts again, on a new thread.
    QVERIFY(services.startOnThread());
    QVERIFY(blockingGet(services.httpPort(), "/state").startsWith("HTTP/1.1 200"));
}

QTEST_GUILESS_MAIN(TestLessonServicesThread)
#include "tst_lessonservicesthread.moc"
