/*
 * Builds one side of a document lesson for tests. open() joins the signalling bus first, then
 * stacks the command subject, the model with its store and the view on that peer's adapter. The
 * view gets its whiteboard parts from TestBoardParts, which keeps the latest fake synchroniser and
 * panel within a test's reach. open() must succeed before receivedFrom() or dispatch(), which
 * follow pointers it sets.
 */
#include "presentertestkit.h"

#include "commandsender.h"
#include "documenttestkit.h"
#include "popuptext.h"
#include "popupwarningwidget.h"

#include <QtTest>

namespace {
// The text under which receivedFrom()'s sendCommand(99, 1, "end") shows up in a peer's log; the
// two must change together.
const QString kMarker = QStringLiteral("99,1:end");
} // namespace

MainBoardSync *TestBoardParts::createMainBoardSync(DrawPanel *drawPanel, QObject *parent)
{
    panel = drawPanel;
    sync = new FakeMainBoardSync(parent);
    return sync;
}

ShapeOperateController *TestBoardParts::createShapeController(QObject *parent)
{
    return new FakeShapeController(parent);
}

void TestBoardParts::applyFontSetting(DrawPanel *)
{
    ++fontsApplied;
}

WarningPopup *TestBoardParts::createWarningPopup(const QString &title, const QString &tips, const QString &okText,
                                                 const QString &cancelText, QWidget *parent)
{
    auto *popup = new PopupWarningWidget(title, tips, okText, cancelText, parent);
    popup->setFadeDurationMs(10);
    return popup;
}

TipPopup *TestBoardParts::createTipPopup(const QString &text, QWidget *parent)
{
    return new PopupText(text, parent);
}

DocumentWidgetTimings testTimings()
{
    DocumentWidgetTimings timings;
    timings.teacherCloseWaitMs = 300;
    timings.localLoadDelayMs = 20;
    timings.boardStartDelayMs = 50;
    timings.recoverFlyMs = 50;
    timings.tabletHintMs = 100;
    return timings;
}

bool PresenterSide::open(SignallingPeers &peers, DownloadFactory *downloads, const QString &userId, int role,
                         const QSize &size, bool show)
{
    setTestSession(session, userId, role, QStringLiteral("R1001"));
    peer = &peers.add(userId);
    // Returns before anything is built, so on a first open the view is still null.
    if (!SignallingPeers::join(*peer))
        return false;
    subject = std::make_unique<CommandSubject>(peer->adapter.get());
    model = std::make_unique<TavroDocManager>(&session, std::make_unique<CommandSender>(&session, peer->adapter.get()),
                                              makeTestStore(downloads));
    window = std::make_unique<QWidget>();
    window->resize(size);
    DocumentWidgetServices services;
    services.session = &session;
    services.model = model.get();
    services.subject = subject.get();
    services.boardParts = &parts;
    services.downloads = downloads;
    services.timings = testTimings();
    // The window owns the view as its Qt parent; deleting the view separately is not needed.
    view = new DocumentWidget(services, window.get());
    view->setGeometry(QRect(QPoint(0, 0), size));
    if (!show)
        return true;
    window->show();
    return QTest::qWaitForWindowExposed(window.get());
}

QStringList PresenterSide::receivedFrom(PresenterSide &sender)
{
    // Sent last, so on a bus that keeps order everything the sender sent earlier is already in the
    // log when the marker arrives.
    sender.peer->adapter->sendCommand(99, 1, QStringLiteral("end"));
    QStringList &log = peer->log->commands;
    if (!QTest::qWaitFor([&] { return log.contains(kMarker); }, 10000))
        return {QStringLiteral("no marker")};
    const QStringList received = log.mid(0, log.indexOf(kMarker));
    // The log is a reference into the peer, so the result is copied out first; clearing also drops
    // the marker for the next call.
    log.clear();
    return received;
}

bool PresenterSide::dispatch(int action, const QString &payload)
{
    return subject->dispatch(TavroDocManager::kModuleDocument, action, payload);
}

bool PresenterSide::isTeacher() const
{
    return session.data() && session.data()->isTeacher();
}
