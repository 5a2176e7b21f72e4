#pragma once

#include "classroomparts.h"
#include "recordroomview.h"
#include "session/sessioninfo.h"

#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QRect>

#include <functional>

class AgoraDeviceManager;
class AVSettingWidget;
class ImageLabel;
class LessonRecorder;
class OlmoRecordWelcomeWidget;
class PopupInforWidget;
class PopupRecordWidget;
class PopupWarningWidget;
class QLabel;
class QMdiArea;
class QPushButton;
class RecordingFlow;
class RecordTitleBarLeft;
class StretchWidget;
class TavroHttp;
class TipPopup;
class VideoEngineBase;
class VideoMovableWidget;
class VideoRecordedManager;

// The window of the one-person recording room: the courseware with the
// whiteboard, the drawing toolbar, the mini board and the own camera, a title
// bar with the recording clock and the pen and settings controls, and the
// recording controls its RecordingFlow drives. Nothing goes to a peer.
class RecordRoom : public QMainWindow, public RecordRoomView
{
    Q_OBJECT
public:
    static constexpr int kMiniBoardDelayMs = 1000;
    static constexpr int kToolBarAnimationMs = 600;
    static constexpr int kFlyAnimationMs = 1200;

    struct Collaborators
    {
        ClassroomParts *parts = nullptr; // presenter, toolbar, mini board, library, tip; not owned
        SessionInfo *session = nullptr; // null: the process's own
        VideoEngineBase *engine = nullptr; // the camera preview; null: the process's own
        AgoraDeviceManager *devices = nullptr; // null: the process's own
        LessonRecorder *recorder = nullptr; // null: the process's own
        VideoRecordedManager *store = nullptr; // null: the process's own
        int miniBoardDelayMs = kMiniBoardDelayMs;
        // Answers the save dialog in place of the user; empty: the file dialog.
        std::function<QString(const QString &proposedFile)> chooseSaveFile;
    };

    explicit RecordRoom(const Collaborators &collaborators, QWidget *parent = nullptr);
    ~RecordRoom() override;

    // The pen-tablet manager; not owned, it belongs to the lobby.
    void setExDrawingManager(PenTabletPart *manager);

    // What the room shows, for tests.
    RecordingFlow *flow() const { return m_flow; }
    DocumentViewPart *documentView() const { return m_presenter; }
    ToolBarPart *toolBar() const { return m_toolBar; }
    MiniBoardPart *miniBoard() const { return m_board; }
    DialogPart *documentManager() const { return m_documentManager; }
    AVSettingWidget *settingsDialog() const;
    VideoMovableWidget *cameraWidget() const;
    OlmoRecordWelcomeWidget *welcomeWidget() const { return m_welcomeWidget; }
    QWidget *titleBar() const { return m_titleBar; }
    QPushButton *recordButton() const { return m_recordButton; }
    TipPopup *hoverTip() const { return m_tipPopup; }
    QString penStateText() const { return m_penStateText; }
    QString networkStateText() const { return m_networkStateText; }
    QString handwritingImage() const { return m_handwritingImage; }
    QPixmap headImage() const { return m_headImage; }
    bool isEngineReleased() const { return m_engineReleased; }

    // RecordRoomView
    bool isRoomVisible() const override;
    CaptureTarget captureTarget() const override;
    bool isCountingDown() const override;
    void showStartPage(bool showContinue) override;
    void showPausePage(bool show) override;
    void hideWelcome() override;
    void setRecordButtonsVisible(bool visible) override;
    void setRecordingControls(bool recording) override;
    void adjustToolBarPos(bool isCentered, bool isAnimated) override;
    bool isRecoverButtonVisible() const override;
    void setDrawingEnabled(bool enabled) override;
    void refreshButtons() override;
    bool hasClockText() const override;
    void showClock(const QString &time, bool recording) override;
    void showRecordState(bool recording) override;
    void clearClock() override;
    void showMergeQuestion() override;
    QString askSaveFile(const QString &proposedFile) override;
    void showSaving() override;
    void showResult(bool success) override;
    void fadeOutResult() override;
    void showCloseQuestion() override;
    void showErrorAndClose(const QString &tips) override;
    void showRecorderFailure() override;
    void openFolder(const QString &path) override;
    void releaseEngine() override;
    void closeWindow() override;

signals:
    void sigClose();
    // Declared for the lobby's bridge; the room never asks for a reload.
    void sigReload();
    void sigDrawingSizeChanged(QRect rect);

public slots:
    void SwtichMiniBoard(const QString &command);
    void onDriveStatus(int state);
    void onNetworkStatus(int delayMilliseconds);
    void onCloseMiniBoard();
    void onShowLocalVideoWidget();
    void onButtonSetClicked();
    void slotPlayLocalVideo();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildForm();
    void initBasicEnv();
    void initTitleBar();
    void requestHeadImage();
    void initDocumentView();
    void initToolBar();
    void initCameraView();
    void initVideoController();
    void initRecordControls();
    void initMiniBoard();
    void hideNetworkIcon();
    void onToolBarButton(int button);
    void onDisplayAnimation();
    void onRecoverButtonHide(bool hidden);
    // The pen input goes to the mini board (open) or the presenter.
    void routePenInput(bool toMiniBoard);
    void showHoverTip(QWidget *target);
    void setDot(bool recording);
    void fitInfoOverlay();
    int titleBarHeight() const;
    SessionData *session();

    const Collaborators m_collaborators;
    SessionData m_noSession; // stands in while the process has no lesson record
    // The form.
    QWidget *m_titleBar = nullptr;
    RecordTitleBarLeft *m_leftTitleBar = nullptr;
    QLabel *m_lblRoomName = nullptr;
    QLabel *m_lblClassStatusTime = nullptr;
    QWidget *m_wgtCircle = nullptr;
    QLabel *m_lblClassStatusState = nullptr;
    ImageLabel *m_btnShowHide = nullptr;
    ImageLabel *m_lblHandwriting = nullptr;
    ImageLabel *m_lblSignal = nullptr;
    ImageLabel *m_btnSet = nullptr;
    ImageLabel *m_btnClose = nullptr;
    QMdiArea *m_docWidgets = nullptr;

    TavroHttp *m_headImageRequest = nullptr;
    QPointer<DocumentViewPart> m_presenter;
    QPointer<ToolBarPart> m_toolBar;
    QPointer<DialogPart> m_documentManager;
    QPointer<VideoMovableWidget> m_cameraWidget;
    QPointer<MiniBoardPart> m_board;
    PopupInforWidget *m_infoOverlay = nullptr;
    TipPopup *m_tipPopup = nullptr; // its widget is a child of the window
    QString m_penStateText;
    QString m_networkStateText;
    QString m_handwritingImage;
    QPointer<PenTabletPart> m_penManager;
    QPointer<AVSettingWidget> m_settingsDialog;
    OlmoRecordWelcomeWidget *m_welcomeWidget = nullptr;
    QPointer<PopupWarningWidget> m_mergeConfirmPopup;
    bool m_cameraShown = true;
    PopupRecordWidget *m_resultPopup = nullptr;
    QPushButton *m_recordButton = nullptr;
    StretchWidget *m_controlStrip = nullptr;
    ImageLabel *m_stopButton = nullptr;
    ImageLabel *m_pauseContinueButton = nullptr;
    QLabel *m_flyLabel = nullptr;
    QPixmap m_headImage;
    QPointer<VideoEngineBase> m_engine;
    RecordingFlow *m_flow = nullptr; // a child
    bool m_engineReleased = false;
};
