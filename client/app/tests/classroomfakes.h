#pragma once

// Stand-ins for the classroom window's parts that this build does not make
// yet (the document presenter, the mini board) and for the pen-tablet
// manager, each recording what the window asked of it; the program's own
// parts factory handing them out; and the pointer the windows' tests move.

#include "appclassroomparts.h"
#include "boardparts.h"
#include "classroomparts.h"
#include "mainboardsync.h"
#include "popuptext.h"
#include "popupwarningwidget.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "session/settings.h"
#include "tavrodocmanager.h"
#include "testhttpserver.h"
#include "widgettestbench.h"

#include <QApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QStringList>
#include <QWidget>

#include <memory>

#include <nyDraw/shapeoperatecontroller.h>

class FakeDocumentView : public DocumentViewPart
{
    Q_OBJECT
public:
    explicit FakeDocumentView(QWidget *parent)
        : DocumentViewPart(nullptr)
        , m_widget(new QWidget(parent))
    {
        setParent(m_widget);
        m_widget->setObjectName("documentView");
    }

    QWidget *widget() const override { return m_widget; }
    Presenter *presenter() const override { return nullptr; }
    HandWrtingDevice *penInput() const override { return reinterpret_cast<HandWrtingDevice *>(0x1000); }
    QSize panelSize() const override { return QSize(800, 566); }
    bool isVertical() const override { return vertical; }
    QRect mappingRect() const override { return QRect(10, 20, 780, 550); }
    bool isRecoverButtonVisible() const override { return recoverButtonVisible; }
    void setDriveStatus(int state) override { calls << QStringLiteral("driveStatus %1").arg(state); }
    void setToolBarRect(const QRect &rect) override { toolBarRect = rect; }
    void sendLaserPosition(const QPoint &) override { calls << "laser"; }
    void onContentEnter() override { calls << "contentEnter"; }
    void onLocked(bool locked) override { calls << QStringLiteral("locked %1").arg(locked); }
    void reSync() override { calls << "reSync"; }
    void onSyncFromRemote() override { calls << "syncFromRemote"; }
    void onPeerGone() override { calls << "peerGone"; }
    void onLinkLost() override { calls << "linkLost"; }
    void onPeerBack() override { calls << "peerBack"; }
    void onButtonClicked(int button) override { calls << QStringLiteral("button %1").arg(button); }
    void onPenColorChanged(const QColor &color) override { calls << "penColor " + color.name(); }
    void onPenWidthChanged(int width) override { calls << QStringLiteral("penWidth %1").arg(width); }
    void onTextWidthChanged(double) override { calls << "textWidth"; }
    void onGraphTypeChanged(int type) override { calls << QStringLiteral("graph %1").arg(type); }
    void getPicture(const QString &timeStamp) override { calls << "getPicture " + timeStamp; }
    void setRecirdRoomStatus(bool enabled) override { calls << QStringLiteral("drawing %1").arg(enabled); }
    void onClear() override { calls << "clear"; }
    QSize documentAreaSize() const override { return QSize(760, 540); }

    bool vertical = false;
    bool recoverButtonVisible = false;
    QRect toolBarRect;
    QStringList calls;

private:
    QWidget *const m_widget;
};

class FakeMiniBoard : public MiniBoardPart
{
    Q_OBJECT
public:
    explicit FakeMiniBoard(QWidget *parent)
        : MiniBoardPart(nullptr)
        , m_widget(new QWidget(parent))
    {
        setParent(m_widget);
        m_widget->setObjectName("miniBoard");
    }

    QWidget *widget() const override { return m_widget; }
    HandWrtingDevice *penInput() const override { return reinterpret_cast<HandWrtingDevice *>(0x2000); }
    QSize panelSize() const override { return QSize(640, 360); }
    void setCurrentUserId(const QString &userId) override { calls << "user " + userId; }
    void initSaveFolder() override { calls << "saveFolder"; }
    void setPenCursor(int status, const QString &image, int x, int y) override
    {
        calls << QStringLiteral("cursor %1 %2 %3 %4").arg(status).arg(image).arg(x).arg(y);
    }
    void applyFontSettings() override { calls << "font"; }
    void setPanelPenStatus(int status) override { calls << QStringLiteral("penStatus %1").arg(status); }
    void start() override { calls << "start"; }
    void reSync() override { calls << "reSync"; }
    void onPeerGone() override { calls << "peerGone"; }
    void onLinkLost() override { calls << "linkLost"; }
    void onPeerBack() override { calls << "peerBack"; }
    void applyToolSettings() override { calls << "toolSettings"; }
    void refreshToolBar() override { calls << "refreshToolBar"; }
    void onClear() override { calls << "clear"; }

    QStringList calls;

private:
    QWidget *const m_widget;
};

class FakePenTablet : public PenTabletPart
{
    Q_OBJECT
public:
    using PenTabletPart::PenTabletPart;

    void setHandWrtingDevice(HandWrtingDevice *device) override { this->device = device; }
    void setMouseMode(bool on) override { mouseMode = on; }
    int driveState() const override { return state; }
    void onVerticalChanged(bool vertical) override { verticals << vertical; }
    void onMappingAreaChanged(QRect rect) override { mappingRects << rect; }

    HandWrtingDevice *device = nullptr;
    bool mouseMode = false;
    int state = 0;
    QList<bool> verticals;
    QList<QRect> mappingRects;
};

// The settings dialog without the media engine behind it.
class FakeDialog : public DialogPart
{
    Q_OBJECT
public:
    explicit FakeDialog(QWidget *parent)
        : DialogPart(nullptr)
        , m_widget(new QWidget(parent))
    {
        setParent(m_widget);
    }

    QWidget *widget() const override { return m_widget; }
    void init() override { ++inits; }

    int inits = 0;

private:
    QWidget *const m_widget;
};

// The whiteboard's parts of the document view, where this build has none:
// a board that syncs nothing, permissions that allow all, the real popups.
class StubBoardSync : public MainBoardSync
{
public:
    using MainBoardSync::MainBoardSync;
    void setPage() override { }
    void sync() override { }
    void reSync() override { }
    void loadLocal() override { }
    bool isSynced() const override { return false; }
    void sendPointerPosition(const QPointF &) override { }
    void removePointer() override { }
    void peerGone() override { }
    void linkLost() override { }
    void peerBack() override { }
};

class StubShapeController : public QObject, public ShapeOperateController
{
public:
    using QObject::QObject;
};

class StubBoardParts : public BoardParts
{
public:
    MainBoardSync *createMainBoardSync(DrawPanel *, QObject *parent) override { return new StubBoardSync(parent); }
    ShapeOperateController *createShapeController(QObject *parent) override { return new StubShapeController(parent); }
    void applyFontSetting(DrawPanel *) override { }
    double fontPixelRatio() const override { return 1.0; }
    WarningPopup *createWarningPopup(const QString &title, const QString &tips, const QString &okText,
                                     const QString &cancelText, QWidget *parent) override
    {
        return new PopupWarningWidget(title, tips, okText, cancelText, parent);
    }
    TipPopup *createTipPopup(const QString &text, QWidget *parent) override { return new PopupText(text, parent); }
};

// The program's parts, with the fakes above where the program has none yet.
class TestClassroomParts : public AppClassroomParts
{
public:
    using AppClassroomParts::AppClassroomParts;

    DocumentViewPart *createDocumentView(QWidget *parent) override
    {
        if (!withDocumentView)
            return nullptr;
        documentView = new FakeDocumentView(parent);
        return documentView;
    }
    MiniBoardPart *createMiniBoard(QWidget *parent) override
    {
        miniBoard = new FakeMiniBoard(parent);
        return miniBoard;
    }
    DialogPart *createSettingsDialog(QWidget *parent) override
    {
        ++settingsDialogs;
        settingsDialog = new FakeDialog(parent);
        return settingsDialog;
    }
    void restoreLastDocument() override { ++restores; }

    bool withDocumentView = true;
    FakeDocumentView *documentView = nullptr;
    FakeMiniBoard *miniBoard = nullptr;
    FakeDialog *settingsDialog = nullptr;
    int settingsDialogs = 0;
    int restores = 0;
};

// An answer of the admin platform carrying data.
inline TestHttpServer::Reply adminReply(const QJsonValue &data)
{
    return TestHttpServer::Reply::json(QJsonDocument(QJsonObject {{"code", 100}, {"data", data}}).toJson());
}

// What a classroom window test stands on: sizes as designed and a data
// folder of its own, the admin platform served by a local HTTP server, a
// session record, the document model and the parts.
struct ClassroomBench
{
    ClassroomBench()
    {
        writeSetting(userSettingsFile(), "Service", "host", server.baseUrl());
        writeSetting(userSettingsFile(), "Service", "allowPlainHttp", 1);
        session = std::make_unique<SessionInfo>();
        setSession(SessionData::TeacherRole, LiveClass);
        documents = std::make_unique<TavroDocManager>(session.get(), nullptr, nullptr);
        AppClassroomParts::Collaborators collaborators;
        collaborators.session = session.get();
        collaborators.documents = documents.get();
        parts = std::make_unique<TestClassroomParts>(collaborators);
    }

    void setSession(int role, int mode, const QString &roomId = QStringLiteral("R1001"))
    {
        auto *record = new SessionData;
        record->roomId = roomId;
        record->userId = role == SessionData::TeacherRole ? QStringLiteral("t1") : QStringLiteral("s1");
        record->loginName = QStringLiteral("login1");
        record->role = role;
        record->mode = mode;
        session->setRoomData(record);
    }

    // The check-in answers: a lesson that starts secondsToStart from now,
    // and neither side checked in.
    void serveCheckIn(int secondsToStart)
    {
        const QString admin = QStringLiteral("/durazud/service_admin_platform/");
        const QDateTime now = QDateTime::currentDateTime();
        const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
        const QJsonObject course {{"sectBegin", now.addSecs(secondsToStart).toString(format)},
                                  {"sectEnd", now.addSecs(secondsToStart + 1800).toString(format)},
                                  {"pushed", "0"},
                                  {"stuPushed", "0"}};
        server.setReply(admin + "getCourseInfo", adminReply(course));
        server.setReply(admin + "getServerTime", adminReply(now.toString(format)));
    }

    WidgetTestBench bench;
    TestHttpServer server;
    std::unique_ptr<SessionInfo> session;
    std::unique_ptr<TavroDocManager> documents;
    std::unique_ptr<TestClassroomParts> parts;
};

// The pointer moving over the middle of the widget, as the window system reports it.
inline void hover(QWidget *widget)
{
    const QPoint local = widget->rect().center();
    QMouseEvent move(QEvent::MouseMove, local, widget->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}
