/*
 * Decides what a main button press or a close request means, and where a dragged window goes. The
 * decisions only read and change the state passed in; the templates in the header carry them out
 * on the window.
 */
#include "upgradedialogstate.h"

#include <QMouseEvent>
#include <QWidget>

namespace ui {

MainButtonAction pressMainButton(int *state)
{
    switch (*state) {
    case Updating:
        *state = CancelRequested;
        return MainButtonAction::Cancel;
    case UpdateFailed:
    case CancelFailed:
        return MainButtonAction::ManualUpgrade;
    case UpdateSucceeded:
    case CancelSucceeded:
        return MainButtonAction::OpenMaster;
    default:
        // Cancelling already: a second press does not cancel twice.
        return MainButtonAction::Nothing;
    }
}

CloseAction requestClose(int *state)
{
    switch (*state) {
    case Updating:
        *state = Closing;
        return CloseAction::CancelAndReport;
    case CancelRequested:
        *state = Closing;
        return CloseAction::Report;
    case Closing:
        return CloseAction::Refuse;
    // Results, and a window still under construction, have no work to wait for.
    default:
        return CloseAction::Accept;
    }
}

bool WindowDrag::press(const QWidget *window, const QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    m_dragging = true;
    // With the pointer at (500, 300) and the window at (400, 250) the offset is (100, 50); moving
    // the pointer to (520, 310) puts the window at (420, 260).
    m_offset = event->globalPos() - window->frameGeometry().topLeft();
    return true;
}

bool WindowDrag::move(QWidget *window, const QMouseEvent *event)
{
    // Checking the held buttons too stops the drag if the release event never arrived.
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return false;
    window->move(event->globalPos() - m_offset);
    return true;
}

} // namespace ui
