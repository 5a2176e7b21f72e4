#pragma once

#include <QCloseEvent>
#include <QPoint>

class QMouseEvent;
class QWidget;

namespace ui {

// What an upgrade window shows; the state decides what its main button and a
// close request mean.
enum UpgradeDialogState {
    Constructing = 0,
    Updating = 1,
    CancelRequested = 2, // the user pressed Cancel; the runner is cancelling
    Closing = 3, // the user asked to close during the update; the runner cancels, then ends the program
    UpdateFailed = 4,
    UpdateSucceeded = 5,
    CancelFailed = 6,
    CancelSucceeded = 7,
};

// A press of the main button: the state changes and the window then does
// what the result names.
enum class MainButtonAction { Nothing, Cancel, ManualUpgrade, OpenMaster };
MainButtonAction pressMainButton(int *state);

// A close request. While the runner works the window stays: the first
// request during the update cancels it, one after Cancel reports the close,
// and a further one changes nothing, so the program never ends before the
// runner has finished its cancel and restore.
enum class CloseAction {
    Accept,
    CancelAndReport, // show "Canceling", refuse, emit dialogClosed()
    Report, // refuse, emit dialogClosed()
    Refuse,
};
CloseAction requestClose(int *state);

// The main button and a close request of an upgrade window, the same for
// both kinds: Dialog has showCanceling() and the signals cancelUpgrade(),
// manualUpgrade(), openMaster() and dialogClosed().
template<class Dialog> void handleMainButton(Dialog *dialog, int *state)
{
    switch (pressMainButton(state)) {
    case MainButtonAction::Cancel:
        dialog->showCanceling();
        emit dialog->cancelUpgrade();
        break;
    case MainButtonAction::ManualUpgrade:
        emit dialog->manualUpgrade();
        break;
    case MainButtonAction::OpenMaster:
        emit dialog->openMaster();
        break;
    case MainButtonAction::Nothing:
        break;
    }
}

template<class Dialog> void handleClose(Dialog *dialog, int *state, QCloseEvent *event)
{
    const CloseAction action = requestClose(state);
    event->setAccepted(action == CloseAction::Accept);
    if (action == CloseAction::CancelAndReport)
        dialog->showCanceling();
    if (action == CloseAction::CancelAndReport || action == CloseAction::Report)
        emit dialog->dialogClosed();
}

// Dragging a frameless window with the left mouse button.
class WindowDrag
{
public:
    // Each returns true when it took the event.
    bool press(const QWidget *window, const QMouseEvent *event);
    bool move(QWidget *window, const QMouseEvent *event);
    void release() { m_dragging = false; }

private:
    bool m_dragging = false;
    QPoint m_offset;
};

} // namespace ui
