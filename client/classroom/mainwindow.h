#pragma once

#include "classcontroller.h"
#include "classlifecycle.h"
#include "classroomparts.h"
#include "classroomvideocontroller.h"
#include "mainwindowform.h"
#include "networkpopup.h"
#include "pushcardstatus.h"
#include "tippopup.h"
#include "videocontroller.h"

#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class ClassroomHost;
class CommandObserver;
class IRequestCourseState;
class PopupInforWidget;
class VideoEngineBase;
class ImageLabel;
class CommandSender;
class CommandSubject;
class DoPushCard;
class LessonRecorder;
class QPushButton;
class QTextEdit;
class SessionInfo;
class TavroHttpProxy;
class WarningPopup;
struct SessionData;

class MainWindow;
// What the class lifecycle and the video controller ask of the window.
std::unique_ptr<ClassroomHost> makeMainWindowHost(MainWindow *window);

// The window of one live or mock one-to-one lesson: the title bar with the
// check-in, room number, class time, pen-tablet and network indicators, the
// document view with its whiteboard, the floating drawing toolbar, the mini
// board, the grace-period countdown button and hover tips. The parts from
// higher subsystems come from the parts factory; the class-state and video
// commands of the peer arrive through the command subject.
class MainWindow : public QMainWindow, public ClassController, public VideoController
{
    Q_OBJECT
public:
    static constexpr int kMiniBoardDelayMs = 100;
    static constexpr int kRestoreDelayMs = 1000;
    static constexpr int kToolBarAnimationMs = 600;
    static constexpr int kCopyNoticeMs = 2000;

    struct Collaborators
    {
        ClassroomParts *parts = nullptr; // not owned; outlives the window
        SessionInfo *session = nullptr; // null: the process's own
        CommandSubject *subject = nullptr; // null: the process's own
        LessonRecorder *recorder = nullptr; // null: no recorder to watch
        TavroHttpProxy *statusProxy = nullptr; // null: the process's own
        int miniBoardDelayMs = kMiniBoardDelayMs;
        int restoreDelayMs = kRestoreDelayMs;
        // The lesson's audio and video; null: no engine, nothing is joined.
        VideoEngineBase *engine = nullptr;
        // The student's course-state query after a network restore.
        std::function<IRequestCourseState *(QObject *parent)> makeCourseStateQuery;
        // The status channel's machine-load report while the class runs.
        std::function<void()> startRealtimeReport;
        std::function<void()> stopRealtimeReport;
        ClassLifecycle::Timings lifecycleTimings;
        ClassroomVideoController::Timings videoTimings;
        QRect screenRect; // the first screen; empty: the application's
    };

    explicit MainWindow(const Collaborators &collaborators, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The pen-tablet manager; not owned, it belongs to the lobby.
    void setExDrawingManager(PenTabletPart *manager);
    // The lobby's read-only window of raw pen points, made once.
    // Invokable: the lobby reaches the class window by name only.
    Q_INVOKABLE void showPenDebugConsole();

    // ClassController
    void ClassStart() override;
    void ClassStop() override;
    void SwtichMiniBoard(QString command) override;
    void RequestMiniBoardStatus() override;
    void SwtichOperation(QString command) override;
    void RequestOperationStatus() override;
    // VideoController
    void MirrorOn() override;
    void MirrorOff() override;
    void VideoSize(const QString &geometry) override;
    void NeedSyncVideo() override;

    void requestClassLiveStatus();
    void initMiniBoard();
    void initPushCardWidget();

    // What the window shows, for the harness and tests.
    const MainWindowForm &form() const { return m_ui; }
    DocumentViewPart *documentView() const { return m_documentView; }
    ToolBarPart *toolBar() const { return m_toolBar; }
    MiniBoardPart *miniBoard() const { return m_miniBoard; }
    DialogPart *documentManager() const { return m_documentManager; }
    DialogPart *avSettings() const { return m_avSettings; }
    DoPushCard *pushCard() const { return m_pushCard; }
    QPushButton *countdownButton() const { return m_countdownButton; }
    TipPopup *hoverTip() const { return m_hoverTip; }
    NetworkPopup *networkPopup() const { return m_networkPopup; }
    QTextEdit *penDebugConsole() const { return m_penDebugConsole; }
    QString penStatusText() const { return m_penStatusText; }
    QString pushCardStatusText() const { return m_pushCardStatusText; }
    QString handwritingImage() const { return m_handwritingImage; }
    QString signalImage() const { return m_signalImage; }
    QString roomIdForDisplay() const;
    static bool isRecorderFailureShown();
    ClassLifecycle *lifecycle() const { return m_lifecycle; }
    ClassroomVideoController *videoController() const { return m_video; }

signals:
    void sigClose();
    void sigClassOver();
    void sigUploadRecord(bool bOver);
    void sigReload();
    void sigDrawingSizeChanged(QRect rect);
    void sigRemainSec(int sec);

public slots:
    void onButtonSetClicked();
    void on_btnCopy_clicked();
    void onDriveStatus(int state);
    void onNetworkStatus(int delayMilliseconds);
    void slotNetworkState(int txKBitRate, int rxKBitRate, int packetLossRate, int duration);
    void onCloseMiniBoard();
    void adjustToolBarPos(bool isCentered, bool isAnimated = true);
    void onButtonCloseClicked();
    void onQuit();
    void onClassLiveStatus(const QString &roomId, const QDateTime &start, const QDateTime &end, int status,
                           int duration);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void initBasicEnv();
    void initTitleBar();
    void initDocumentView();
    void createDocumentWidget();
    void initToolBar();
    void initCommandObserver();
    void initCountdownButton();
    void initCameraView();
    void initVideoController();
    void applyMiniBoardOpen(bool open);
    void applyOperationLock(bool locked);
    void showLoadingPopup(const QString &text, bool show);
    // The signal icon: the loss while there is no network or the class's
    // connection is being re-made, else the grade of the last figures.
    void showSignalIcon();
    void showConnectionLost(bool lost);
    friend class MainWindowHost;

    void onRecorderFailure(int errorCode);
    void onToolBarButton(int button);
    void openDocumentLibrary();
    void onRemainSec(int sec);
    void onPushCardStatusChanged(PushCardStatus status);
    void onVerticalChanged(bool vertical);
    void onPenPoint(QString manufacturer, QString version, QString mouseType, float x, float y, float pressure);
    // The pen input, orientation and mapping rectangle go to the mini board
    // (open) or the document view.
    void routePenInput(bool toMiniBoard);
    void emitMappingRect(const QRect &rect);
    bool filterMouseMove(QMouseEvent *event);
    void showHoverTip(QWidget *target);
    WarningPopup *showWarning(const QString &title, const QString &tips, const QString &okText);
    void sendCommand(int module, int action, const QString &payload = QString());
    void setImage(ImageLabel *label, const QString &path, QString *remembered = nullptr);
    SessionData *session() const;
    int titleBarHeight() const;

    MainWindowForm m_ui;
    const Collaborators m_collaborators;
    std::unique_ptr<CommandSender> m_commandSender;
    QList<CommandObserver *> m_observers; // owned
    int m_remainSec = 0;
    DoPushCard *m_pushCard = nullptr;
    QPointer<ToolBarPart> m_toolBar;
    QPointer<MiniBoardPart> m_miniBoard;
    QPointer<DialogPart> m_documentManager;
    QPointer<DialogPart> m_avSettings;
    QPointer<DocumentViewPart> m_documentView;
    TipPopup *m_hoverTip = nullptr; // a child of the window
    NetworkPopup *m_networkPopup = nullptr; // a child of the window
    QString m_penStatusText;
    QString m_pushCardStatusText;
    QString m_handwritingImage;
    QString m_signalImage;
    QString m_signalGradeImage = QStringLiteral(":/images/bar_signal_2.png");
    QPointer<PenTabletPart> m_drawingManager; // not owned
    QTextEdit *m_penDebugConsole = nullptr; // top-level, deleted with the window
    QPushButton *m_countdownButton = nullptr;
    bool m_networkAvailable = true;
    bool m_connectionLost = false;
    std::unique_ptr<ClassroomHost> m_host;
    ClassLifecycle *m_lifecycle = nullptr; // a child
    ClassroomVideoController *m_video = nullptr; // a child
    PopupInforWidget *m_loadingPopup = nullptr; // made on first use
};
