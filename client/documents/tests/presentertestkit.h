#pragma once

// A document view as a lesson holds it: its own session, command adapter on
// the fake signalling bus, command subject, document model and store, and
// the whiteboard's parts, with the synchroniser, shape permissions and font
// settings stood in for by fakes that count what the view asks of them.

#include "boardparts.h"
#include "commandsubject.h"
#include "documentwidget.h"
#include "mainboardsync.h"
#include "session/sessioninfo.h"
#include "signallingpeers.h"
#include "tavrodocmanager.h"

#include <QList>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>

#include <nyDraw/shapeoperatecontroller.h>

class DownloadFactory;

class FakeMainBoardSync : public MainBoardSync
{
public:
    using MainBoardSync::MainBoardSync;

    void setPage() override
    {
        ++pagesSet;
        if (onPageSet)
            onPageSet();
    }
    void sync() override { ++syncs; }
    void reSync() override { ++reSyncs; }
    void loadLocal() override { ++localLoads; }
    bool isSynced() const override { return synced; }
    void sendPointerPosition(const QPointF &point) override { pointers << point; }
    void removePointer() override { ++pointerRemovals; }
    void peerGone() override { }
    void linkLost() override { }
    void peerBack() override { }

    int pagesSet = 0;
    int syncs = 0;
    int reSyncs = 0;
    int localLoads = 0;
    int pointerRemovals = 0;
    bool synced = false;
    QList<QPointF> pointers;
    // What the board does when the view sets its page, as the synchroniser would.
    std::function<void()> onPageSet;
};

class FakeShapeController : public QObject, public ShapeOperateController
{
public:
    using QObject::QObject;
};

// The whiteboard's own popups; the rest are fakes.
class TestBoardParts : public BoardParts
{
public:
    MainBoardSync *createMainBoardSync(DrawPanel *panel, QObject *parent) override;
    ShapeOperateController *createShapeController(QObject *parent) override;
    void applyFontSetting(DrawPanel *panel) override;
    double fontPixelRatio() const override { return 1.5; }
    WarningPopup *createWarningPopup(const QString &title, const QString &tips, const QString &okText,
                                     const QString &cancelText, QWidget *parent) override;
    TipPopup *createTipPopup(const QString &text, QWidget *parent) override;

    FakeMainBoardSync *sync = nullptr;
    DrawPanel *panel = nullptr;
    int fontsApplied = 0;
};

// Waits short enough for tests.
DocumentWidgetTimings testTimings();

struct PresenterSide
{
    // Joins the bus as userId in the role and opens the view in a window of
    // the given size. The session is a live class unless mode says otherwise.
    bool open(SignallingPeers &peers, DownloadFactory *downloads, const QString &userId, int role,
              const QSize &size = QSize(1000, 800), bool show = true);
    // The commands this side received up to sender's marker, in order.
    QStringList receivedFrom(PresenterSide &sender);
    // Sends a document command as if the peer had.
    bool dispatch(int action, const QString &payload);
    bool isTeacher() const;

    SessionInfo session;
    Peer *peer = nullptr;
    std::unique_ptr<CommandSubject> subject;
    std::unique_ptr<TavroDocManager> model;
    TestBoardParts parts;
    // Declared last: the view goes first, while what it holds still exists.
    std::unique_ptr<QWidget> window;
    DocumentWidget *view = nullptr; // a child of the window
};
