/*
 * Checks that a QtSingleApplication turns an exception escaping an event handler into one critical
 * log line, and that it leaves the running check and message passing to its peer object. The
 * exception tests send or post a user event to an object that throws, while a message handler
 * collects critical messages in a global list. The peer test flips a flag on the fake peer that
 * main also handed to the application.
 */
#include "fakeinstancepeer.h"
#include "widgets/qtsingleapplication.h"

#include <QtTest>

#include <stdexcept>

namespace {

QStringList g_critical;

void captureCritical(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg)
        g_critical << message;
}

} // namespace

class ThrowingHandler : public QObject
{
public:
    bool throwStandard = true;
    int delivered = 0;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        // Counted before the throw, so a test can tell one delivery from none or a repeat.
        ++delivered;
        if (throwStandard)
            throw std::runtime_error("handler broke");
        // An int is no std::exception and has no what(), hence "<unknown>" in the "other" row.
        throw 42;
    }
};

class TestQtSingleApplication : public QObject
{
    Q_OBJECT
public:
    explicit TestQtSingleApplication(FakeInstancePeer *peer)
        : m_peer(peer)
    { }

private slots:
    void escapedExceptionIsReported_data();
    void escapedExceptionIsReported();
    void postedEventThatThrowsKeepsTheLoop();
    void peerDecidesAndCarries();

private:
    FakeInstancePeer *m_peer;
};

void TestQtSingleApplication::escapedExceptionIsReported_data()
{
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QString>("message");
    // ThrowingHandler has no Q_OBJECT, so its meta-object would say QObject; the name expected
    // here has to come from the dynamic type.
    QTest::newRow("standard") << true << "Error handler broke sending event QEvent to object board (ThrowingHandler)";
    QTest::newRow("other") << false << "Error <unknown> sending event QEvent to object board (ThrowingHandler)";
}

void TestQtSingleApplication::escapedExceptionIsReported()
{
    QFETCH(bool, standard);
    QFETCH(QString, message);
    ThrowingHandler handler;
    handler.setObjectName("board");
    handler.throwStandard = standard;
    g_critical.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureCritical);
    QEvent event(QEvent::User);
    const bool handled = QCoreApplication::sendEvent(&handler, &event);
    // Restored before the checks, since a failing QVERIFY returns at once and would leave the
    // capture installed.
    qInstallMessageHandler(previous);
    QVERIFY(!handled);
    QCOMPARE(handler.delivered, 1);
    QCOMPARE(g_critical, QStringList {message});
}

void TestQtSingleApplication::postedEventThatThrowsKeepsTheLoop()
{
    ThrowingHandler handler;
    g_critical.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureCritical);
    // Must be on the heap: the event queue takes ownership and deletes it.
    QCoreApplication::postEvent(&handler, new QEvent(QEvent::User));
    bool later = false;
    // Fires only if the loop still runs timers despite the throw.
    QTimer::singleShot(0, [&later] { later = true; });
    QTRY_VERIFY(later);
    qInstallMessageHandler(previous);
    QCOMPARE(handler.delivered, 1);
    QCOMPARE(g_critical.size(), 1);
}

void TestQtSingleApplication::peerDecidesAndCarries()
{
    auto *app = qobject_cast<QtSingleApplication *>(qApp);
    QSignalSpy received(app, &QtSingleApplication::messageReceived);
    m_peer->m_client = false;
    QVERIFY(!app->isRunning());
    QVERIFY(!app->sendMessage("showMax", 5000));

    m_peer->m_client = true;
    QVERIFY(app->isRunning());
    QVERIFY(app->sendMessage("ugee", 5000));
    QCOMPARE(m_peer->m_sent.last(), QString("ugee"));
    QCOMPARE(m_peer->m_lastTimeoutMs, 5000);

    // No event loop runs before the count, so the signal has to arrive within this call.
    m_peer->receive("showMax");
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QString("showMax"));
}

int main(int argc, char **argv)
{
    auto *peer = new FakeInstancePeer;
    QtSingleApplication app(argc, argv, peer);
    TestQtSingleApplication test(peer);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qtsingleapplication.moc"
