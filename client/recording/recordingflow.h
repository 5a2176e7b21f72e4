#pragma once

#include "videorecorded.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class RecordRoomView;
class SessionInfo;
class VideoRecordedManager;
class LessonRecorder;
class PenTabletPart;

// How the recording room records: the start after its countdown, pause and
// continuation, the stop with saving the merged video, closing, and what
// happens when the recorder, the segment folder or the merge fails. GUI
// thread only.
class RecordingFlow : public QObject
{
    Q_OBJECT
public:
    static constexpr int kClockIntervalMs = 1000;
    static constexpr int kOutputWidth = 1920;
    static constexpr int kOutputHeight = 1080;
    static constexpr int kFps = 20;

    struct Parts
    {
        RecordRoomView *view = nullptr; // required
        LessonRecorder *recorder = nullptr; // null: the process's
        VideoRecordedManager *store = nullptr; // null: the process's
        SessionInfo *session = nullptr; // null: the process's
        PenTabletPart *penManager = nullptr; // optional; not owned
    };

    // Reads the saved recorded time and shows the start page.
    explicit RecordingFlow(const Parts &parts, QObject *parent = nullptr);
    ~RecordingFlow() override;

    bool isRecording() const { return m_isRecording; }
    bool hasRecorded() const { return m_hasRecorded; }
    bool closeRequested() const { return m_closeRequested; }
    qint64 recordedSeconds() const { return m_recordedSeconds; }
    // The clock runs between starts and stops of the recorder.
    bool isClockRunning() const;
    // The pen-tablet manager, handed to the room after it was built.
    void setPenManager(PenTabletPart *manager);

public slots:
    void onStartRecord(bool restart);
    void onContinueRecord(bool isContinue);
    void onContinueRecordFromWelcomeWidget();
    void onStopRecord();
    void onVideoMerageFinished(bool result, VideoRecorded::errorstatus error);
    void onButtonCloseClicked();
    // A close from the window system acts as the close button.
    void onSpontaneousClose();
    void classOver();
    void onClockTick();

    // Answers of the popups.
    void onSaveConfirmed();
    void onMergeQuestionClosed();
    void onCloseQuestionClosed();
    void onResultClicked(bool success);
    void onRecorderFailed(int errorCode);
    void onRecorderFailureConfirmed();
    void onErrorConfirmed();

private:
    void initRecorderConfig();
    void startRecord();
    void stopRecord();
    void startRecordTime();
    void stopRecordTime();
    void backToPaused();
    void setOperationLocked(bool locked);
    void closeWithoutClassOver();
    void closeWindow();

    RecordRoomView *const m_view;
    LessonRecorder *const m_recorder;
    VideoRecordedManager *const m_store;
    SessionInfo *const m_session;
    QPointer<PenTabletPart> m_penManager;
    QTimer *m_clockTimer = nullptr;
    bool m_isRecording = false;
    bool m_hasRecorded = false;
    bool m_closeRequested = false;
    bool m_waitingForMerge = false;
    qint64 m_recordedSeconds = 0;
};
