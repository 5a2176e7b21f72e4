/*
 * Checks how a subject passes a command to the observers attached for its module: who is offered
 * it first, when the offering stops, and what attaching or detaching changes, also in the middle
 * of a dispatch. Probe observers write their offers into one list per test, and the tests compare
 * that list with the result of dispatch. One case puts two real handlers over recording targets
 * instead. The last case sends commands between two joined peers, so there the offers arrive on
 * their own and the test has to wait for them.
 */
#include "commandsubject.h"
#include "handlerdrawpanel.h"
#include "handlerdrawpanelminirect.h"
#include "loggedlines.h"
#include "recordingtargets.h"
#include "signallingpeers.h"

#include <QtTest>

#include <functional>
#include <memory>

namespace {

// An observer that writes down every offer it gets, and answers as told.
class ProbeObserver : public CommandObserver
{
public:
    // The list is borrowed and must outlive the probe. A probe declines by default, so a dispatch
    // goes on to the next observer.
    ProbeObserver(QString name, quint32 module, QStringList *offers, bool takes = false)
        : m_name(std::move(name))
        , m_module(module)
        , m_offers(offers)
        , m_takes(takes)
    { }

    quint32 moduleCode() const override { return m_module; }
    // The offer is written down before the hook runs, so it is listed even if the hook detaches or
    // deletes observers. An empty payload leaves a trailing space, as in "window 16 ".
    bool handle(quint32 actionCode, const QString &payload) override
    {
        *m_offers << QStringLiteral("%1 %2 %3").arg(m_name).arg(actionCode).arg(payload);
        // Calling an empty std::function throws, so probes without a hook must skip it.
        if (onHandle)
            onHandle();
        return m_takes;
    }

    // Runs while the subject is still dispatching, which lets a test change the attachments at
    // that moment.
    std::function<void()> onHandle;

private:
    const QString m_name;
    const quint32 m_module;
    QStringList *const m_offers;
    const bool m_takes;
};

} // namespace

class TestCommandSubject : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void miniBoardViewIsOfferedFirst_data();
    void miniBoardViewIsOfferedFirst();
    void moduleWithoutObserversIsLogged();
    void attachedTwiceIsOfferedTwice();
    void detachingAStrangerChangesNothing();
    void observerDeletedDuringHandleIsNotCalled();
    void commandsFromThePeerArriveOnTheGuiThreadInOrder();

private:
};

void TestCommandSubject::initTestCase()
{
    startTestLog();
}

void TestCommandSubject::miniBoardViewIsOfferedFirst_data()
{
    QTest::addColumn<uint>("action");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("drawing, past the view handler")
        << 1u << R"({"userId":"t","pageId":"p","shapeId":"s","index":1,"x":0.5,"y":0.5,"pressure":1})"
        << QStringList {"onDrawingMove(t p s,1,0.5,0.5,1)"};
    // The view handler takes 257, so the drawing handler is not offered it and just one call is
    // recorded. Action 1 in the row above passes the view handler and ends at the drawing handler.
    QTest::newRow("view, taken at once") << 257u << "0.25" << QStringList {"onPresentHScrollView(0.25)"};
}

void TestCommandSubject::miniBoardViewIsOfferedFirst()
{
    QFETCH(uint, action);
    QFETCH(QString, payload);
    QFETCH(QStringList, calls);
    RecordingTargets targets;
    SessionInfo teacher;
    auto *data = new SessionData;
    data->role = SessionData::TeacherRole;
    teacher.setRoomData(data);
    CommandSubject subject(nullptr);
    // The mini board makes its synchroniser (which attaches the drawing
    // handler) before it attaches its view handler.
    HandlerDrawPanelMini drawing(&targets, &teacher, nullptr);
    HandlerDrawPanelMiniRect view(&targets);
    subject.attach(&drawing);
    subject.attach(&view);
    QVERIFY(subject.dispatch(ModuleDrawPanelMini, action, payload));
    QCOMPARE(targets.calls, calls);
}

void TestCommandSubject::moduleWithoutObserversIsLogged()
{
    QStringList offers;
    CommandSubject subject(nullptr);
    ProbeObserver classWindow("window", ModuleClass, &offers, true);
    subject.attach(&classWindow);
    QList<bool> taken;
    // The results are collected here and compared after the capture, because a failing QCOMPARE
    // inside the lambda would leave only the lambda, not the test.
    const QStringList logged = loggedLines([&] {
        taken << subject.dispatch(ModuleClass, 16, QString());
        // A module field that is no number reads as 0.
        taken << subject.dispatch(0, 1, "x");
        // The classroom window is gone: its class commands find no one.
        subject.detach(&classWindow);
        taken << subject.dispatch(ModuleClass, 17, QString());
    });
    QCOMPARE(taken, QList<bool>({true, false, false}));
    QCOMPARE(offers, QStringList {"window 16 "});
    // One line for each dispatch that found no observer. The first dispatch was taken and logs
    // nothing; 48 is the module code of the class commands.
    QCOMPARE(logged,
             QStringList({"[error]<CommandSubject::dispatch> #not contains 0",
                          "[error]<CommandSubject::dispatch> #not contains 48"}));
}

void TestCommandSubject::attachedTwiceIsOfferedTwice()
{
    QStringList offers;
    CommandSubject subject(nullptr);
    ProbeObserver first("first", ModuleVideo, &offers);
    ProbeObserver twice("twice", ModuleVideo, &offers);
    subject.attach(&first);
    subject.attach(&twice);
    subject.attach(&twice);
    // All the probes decline, so the offer runs through all three entries and the dispatch reports
    // false. A probe that takes the command would end it at the first entry.
    QVERIFY(!subject.dispatch(ModuleVideo, 9, "p"));
    // The most recently attached first.
    QCOMPARE(offers, QStringList({"twice 9 p", "twice 9 p", "first 9 p"}));
    subject.detach(&twice); // every entry of it
    offers.clear();
    subject.dispatch(ModuleVideo, 9, "p");
    QCOMPARE(offers, QStringList {"first 9 p"});
}

void TestCommandSubject::detachingAStrangerChangesNothing()
{
    QStringList offers;
    CommandSubject subject(nullptr);
    ProbeObserver attached("attached", ModuleName, &offers, true);
    // Same module and same answer as the attached probe, so a detach that matched on the module
    // code would show up here.
    ProbeObserver stranger("stranger", ModuleName, &offers, true);
    subject.attach(&attached);
    subject.detach(&stranger);
    QVERIFY(subject.isAttached(&attached));
    QVERIFY(subject.dispatch(ModuleName, 1, QString()));
    QCOMPARE(offers, QStringList {"attached 1 "});
}

void TestCommandSubject::observerDeletedDuringHandleIsNotCalled()
{
    QStringList offers;
    CommandSubject subject(nullptr);
    // Attached first, so offered last: closing the mini board takes it away.
    auto later = std::make_unique<ProbeObserver>("later", ModuleDrawPanelMini, &offers, true);
    ProbeObserver closing("closing", ModuleDrawPanelMini, &offers);
    subject.attach(later.get());
    subject.attach(&closing);
    // The hook runs before the other observer's turn. It detaches first and deletes afterwards,
    // since the subject was given a plain pointer that would otherwise dangle.
    closing.onHandle = [&] {
        subject.detach(later.get());
        later.reset();
    };
    // The deleted observer would have taken the command, so false also shows that it was not
    // reached.
    QVERIFY(!subject.dispatch(ModuleDrawPanelMini, 32, "close"));
    QCOMPARE(offers, QStringList {"closing 32 close"});
    // And an observer that detaches itself is not offered the next one.
    closing.onHandle = [&] {
        subject.detach(&closing);
    };
    // The probe is still attached from the first half, so this adds a second entry. Its detach
    // during the first offer has to remove both.
    subject.attach(&closing);
    QVERIFY(!subject.dispatch(ModuleDrawPanelMini, 1, QString()));
    QVERIFY(!subject.isAttached(&closing));
}

void TestCommandSubject::commandsFromThePeerArriveOnTheGuiThreadInOrder()
{
    SignallingPeers peers;
    Peer &teacher = peers.add("teacher01");
    Peer &student = peers.add("student01");
    QVERIFY(SignallingPeers::join(teacher));
    QVERIFY(SignallingPeers::join(student));
    // Built on the student's adapter, so what the teacher sends reaches the observers without the
    // test calling dispatch.
    CommandSubject subject(student.adapter.get());
    QCOMPARE(subject.adapter(), student.adapter.get());
    QStringList offers;
    ProbeObserver document("document", ModuleDocument, &offers, true);
    QThread *guiThread = QThread::currentThread();
    bool onGuiThread = true;
    document.onHandle = [&] {
        // Once false it stays false, so a single call on another thread is enough to fail the
        // test.
        onGuiThread = onGuiThread && QThread::currentThread() == guiThread;
    };
    subject.attach(&document);
    for (int page = 0; page < 5; ++page)
        teacher.adapter->sendCommand(ModuleDocument, 31, QString::number(page));
    // Keeps the event loop running until the list matches or the wait times out. The comparison
    // covers the order as well as the number of commands.
    QTRY_COMPARE(offers,
                 QStringList({"document 31 0", "document 31 1", "document 31 2", "document 31 3", "document 31 4"}));
    QVERIFY(onGuiThread);
}

QTEST_GUILESS_MAIN(TestCommandSubject)
#include "tst_commandsubject.moc"
