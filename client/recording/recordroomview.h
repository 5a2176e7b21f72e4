#pragma once

#include <QRect>
#include <QString>

// What the recording flow asks of the recording room's window: its welcome
// page, left title bar, record button and strip, clock, tools and popups. The
// window implements it and hands itself to its RecordingFlow; the popups it
// shows answer through the flow's slots.
class RecordRoomView
{
public:
    // Where and what the recorder captures.
    struct CaptureTarget
    {
        int desktopID = 0;
        QRect region; // the courseware, in global screen pixels
        QString micId;
        QString speakerId;
    };

    virtual ~RecordRoomView() = default;

    virtual bool isRoomVisible() const = 0;
    virtual CaptureTarget captureTarget() const = 0;

    // Welcome page: the start page (with or without the continue choice),
    // the pause page, or none.
    virtual bool isCountingDown() const = 0;
    virtual void showStartPage(bool showContinue) = 0;
    virtual void showPausePage(bool show) = 0;
    virtual void hideWelcome() = 0;

    // The left title bar's record buttons and the record button with its strip.
    virtual void setRecordButtonsVisible(bool visible) = 0;
    // Recording: the title bar offers pause and the strip's button shows pause.
    virtual void setRecordingControls(bool recording) = 0;
    virtual void adjustToolBarPos(bool first, bool second) = 0;
    virtual bool isRecoverButtonVisible() const = 0;
    // Drawing on the board on or off.
    virtual void setDrawingEnabled(bool enabled) = 0;
    // The tools follow the session's operation lock.
    virtual void refreshButtons() = 0;

    // The clock: its time text, the state text and the dot; empty hides them.
    virtual bool hasClockText() const = 0;
    virtual void showClock(const QString &time, bool recording) = 0;
    virtual void showRecordState(bool recording) = 0;
    virtual void clearClock() = 0;

    // Popups. The merge question answers with onSaveConfirmed or
    // onMergeQuestionClosed, the close question with onStopRecord, classOver
    // or onCloseQuestionClosed, the result popup with onResultClicked.
    virtual void showMergeQuestion() = 0;
    // The save dialog; an empty answer is a cancel.
    virtual QString askSaveFile(const QString &proposedFile) = 0;
    virtual void showSaving() = 0;
    virtual void showResult(bool success) = 0;
    virtual void fadeOutResult() = 0;
    virtual void showCloseQuestion() = 0;
    // A notice whose OK answers onErrorConfirmed.
    virtual void showErrorAndClose(const QString &tips) = 0;
    // The recorder failure notice; its OK answers onRecorderFailureConfirmed.
    virtual void showRecorderFailure() = 0;
    virtual void openFolder(const QString &path) = 0;

    // Lets the camera and the engine go.
    virtual void releaseEngine() = 0;
    virtual void closeWindow() = 0;
};
