#pragma once

#include <QString>

#include <functional>

class QObject;
class QWidget;

// What the class lifecycle and the classroom video controller ask of the
// classroom window that hosts them: its popups, labels and the parts that
// belong to the higher subsystems (document view, mini board, tool bar, pen
// tablets). The window implements it; tests record the calls.
class ClassroomHost
{
public:
    // A popup with one or two buttons. onOk and onCancel run when the button
    // is pressed; closing the popup with its close button runs neither.
    struct Popup
    {
        enum Kind {
            Warning, // title, text and buttons
            Image, // the same with a picture above the text and a countdown on OK
        };
        Kind kind = Warning;
        QString title;
        QString text; // rich text for Image
        QString okText;
        QString cancelText; // empty: no Cancel button
        bool closeButtonHidden = false;
        // Lies over the classroom (just under the title bar, at the window's
        // size, as either changes); otherwise centred on the window.
        bool coversClassroom = false;
        QString imagePath; // Image only
        int countdownSeconds = 0; // Image only: counts down on OK
    };

    virtual ~ClassroomHost() = default;

    // The window itself: the owner the RTC engine paints for.
    virtual QWidget *window() = 0;
    // Returns the popup, whose deletion takes it away; it goes by itself once
    // answered, so keep it in a QPointer. Null when nothing was shown.
    virtual QObject *showPopup(const Popup &popup, std::function<void()> onOk, std::function<void()> onCancel) = 0;
    // A note over the window that fades out after durationMs.
    virtual void showNotice(const QString &text, int durationMs) = 0;
    // The loading cover over the classroom: shown with text, or faded out.
    virtual void showLoadingPopup(const QString &text, bool show) = 0;
    virtual void setClassTimeText(const QString &text) = 0;
    virtual void adjustToolBarPos(bool isCentered, bool isAnimated) = 0;
    // Creates the check-in logic when it does not exist yet; otherwise it
    // asks again for what failed while the class was away.
    virtual void initPushCardWidget() = 0;
    // The mini board opens or closes to match SessionData::miniBoardOpen:
    // the board, its tool bar and the pen tablet follow, the countdown
    // button stays on top.
    virtual void applyMiniBoardOpen(bool open) = 0;
    // The operation lock changed to SessionData::operationLocked: the
    // teacher's view of the student's camera shows it, the student's drawing
    // tools follow it.
    virtual void applyOperationLock(bool locked) = 0;
    // After a network loss: the document view and a visible mini board
    // fetch their content again.
    virtual void reSyncBoards() = 0;
    // The peer left: what it showed live on the boards (its pointer, its
    // stroke in progress) is not coming to an end, and settles until the
    // store says whether the stroke was kept.
    virtual void settlePeerOnBoards() = 0;
    // This side's link is lost: the peer cannot be reached, its marks settle
    // as on its leave, and what the boards heard of it so far no longer
    // stands over what the store says once the link is back.
    virtual void linkLostOnBoards() = 0;
    // The peer is back: the boards ask the store about what it left settled.
    virtual void peerBackOnBoards() = 0;
    // The document view offers its state to the peer (teacher) or asks the
    // peer for it (student); nothing without a document view.
    virtual void syncRemoteDocument(bool asTeacher) = 0;
    // The URL of the picture shared on the main panel; empty when none.
    virtual QString sharedPictureUrl() = 0;
    // The RTC engine's network figures for the title bar.
    virtual void onNetworkStatus(int quality) = 0;
    virtual void slotNetworkState(int txKBitRate, int rxKBitRate, int packetLossRate, int delay) = 0;
    // The class's connection is lost and being re-made (true) or back.
    virtual void showConnectionLost(bool lost) = 0;
    // Closes the window as the program (not the user) does: it emits sigClose.
    virtual void closeWindow() = 0;
};
