/*
 * Handles the window's filtered events: it keeps the floating toolbar placed on resize, shows and
 * hides hover tips, and turns mouse movement over the mini board into laser positions for the
 * document view. eventFilter sorts by event type and passes mouse moves to filterMouseMove, which
 * finds the widget under the pointer and leaves the text tips to showHoverTip. A Leave event hides
 * both popups, and the next hover places them afresh.
 */
#include "mainwindow.h"

#include "classroomparts.h"
#include "util/screenscale.h"
#include "widgets/imagelabel.h"

#include <QMouseEvent>
#include <QPushButton>

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == this) {
            if (m_toolBar) {
                m_toolBar->widget()->resize(dpiScaledSize(48, 385));
                // Centred unless the document view shows its recover button; with no view at all
                // the toolbar is centred too.
                adjustToolBarPos(!(m_documentView && m_documentView->isRecoverButtonVisible()), false);
            }
        } else if (m_documentView && watched == m_documentView->widget() && m_collaborators.parts
                   && !m_collaborators.parts->hasActiveDocument()) {
            m_documentView->widget()->show();
        }
        break;
    case QEvent::MouseMove:
        if (filterMouseMove(static_cast<QMouseEvent *>(event)))
            return true;
        break;
    case QEvent::Leave:
        if (m_hoverTip)
            m_hoverTip->widget()->hide();
        if (m_networkPopup)
            m_networkPopup->widget()->hide();
        break;
    case QEvent::MouseButtonPress:
        if (m_toolBar)
            m_toolBar->hideQRCodePopup(static_cast<QMouseEvent *>(event)->globalPos());
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::filterMouseMove(QMouseEvent *event)
{
    // The window's own topmost widget there: asked of the window rather than
    // of the window system, which not every platform can answer.
    QWidget *target = childAt(mapFromGlobal(event->globalPos()));
    if (!target)
        return false;
    // Only this case consumes the event, and only when the board's own widget is topmost, not one
    // of its children.
    if (m_miniBoard && target == m_miniBoard->widget() && m_documentView) {
        m_documentView->sendLaserPosition(event->pos());
        return true;
    }
    // Placed only while hidden, so it isn't moved again on each mouse move. For a 20 by 20 label
    // at (700, 10) and a popup 200 wide, under is (710, 30) and the popup goes to (610, 35).
    if (target == m_ui.lblSignal && m_networkPopup && m_networkPopup->widget()->isHidden()) {
        QWidget *popup = m_networkPopup->widget();
        popup->setObjectName(target->objectName());
        m_networkPopup->setArrowDirection(0);
        const QPoint under = target->mapTo(this, QPoint(target->width() / 2, target->height()));
        popup->move(under.x() - popup->width() / 2, under.y() + 5);
        popup->show();
        popup->raise();
        return false;
    }
    if (m_hoverTip && m_hoverTip->widget()->isHidden())
        showHoverTip(target);
    return false;
}

void MainWindow::showHoverTip(QWidget *target)
{
    QWidget *tip = m_hoverTip->widget();
    int shiftRight = 0;
    if (target == m_countdownButton) {
        m_hoverTip->setArrowDirection(2);
        // With 125 seconds left the text gives 2 minutes and 5 seconds.
        m_hoverTip->setText(QStringLiteral("距离下课还有%1分%2秒").arg(m_remainSec / 60).arg(m_remainSec % 60));
        tip->setObjectName(target->objectName());
        const QRect button = m_countdownButton->geometry();
        tip->move(button.left() - tip->width() - 5, button.center().y() - tip->height() / 2);
    } else if (target == m_ui.lblHandwriting || target == m_ui.btnPushCard) {
        const bool pen = target == m_ui.lblHandwriting;
        m_hoverTip->setArrowDirection(0);
        m_hoverTip->setText(pen ? m_penStatusText : m_pushCardStatusText);
        if (pen) {
            m_hoverTip->setArrowPosition(0);
        } else {
            // The arrow's offset and the tip's shift to the right are equal and opposite, so
            // change them together.
            m_hoverTip->setArrowPosition(-dpiScaledWidth(30));
            shiftRight = dpiScaledWidth(30);
        }
        tip->setObjectName(target->objectName());
        const QPoint under = target->mapTo(this, QPoint(target->width() / 2, target->height()));
        tip->move(under.x() - tip->width() / 2 + shiftRight, under.y() + 5);
    } else {
        return;
    }
    tip->show();
    tip->raise();
}
