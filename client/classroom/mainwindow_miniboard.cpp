/*
 * Creates the mini board, opens and closes it, and moves the pen input along with it. The board is
 * made once, by the constructor's timer or by the first open request, and stays hidden until
 * applyMiniBoardOpen shows it.
 */
#include "mainwindow.h"

#include "classroomparts.h"
#include "lessonwindowparts.h"
#include "log/tavrolog.h"
#include "session/sessioninfo.h"

#include <QPushButton>

void MainWindow::initMiniBoard()
{
    TLOG_KEY(QStringLiteral("Access"));
    if (m_miniBoard || !m_collaborators.parts)
        return;
    m_miniBoard = m_collaborators.parts->createMiniBoard(this);
    if (!m_miniBoard)
        return;
    MiniBoardPart *board = m_miniBoard;
    QWidget *widget = board->widget();
    widget->hide();
    connect(board, &MiniBoardPart::sigClose, this, &MainWindow::onCloseMiniBoard);
    connect(board, &MiniBoardPart::sigContentEnter, this, [this] {
        if (m_documentView)
            m_documentView->onContentEnter();
    });
    LessonWindowParts::prepareMiniBoard(board, session()->userId, this, titleBarHeight());
}

void MainWindow::onCloseMiniBoard()
{
    TLOG_KEY(QStringLiteral("Access"));
    session()->miniBoardOpen = false;
    if (session()->isTeacher())
        sendCommand(48, 32, QStringLiteral("close"));
    routePenInput(false);
}

void MainWindow::applyMiniBoardOpen(bool open)
{
    SessionData *data = session();
    // An open request can arrive before the timer has made the board; if the board exists, this
    // returns at once.
    if (open)
        initMiniBoard();
    if (m_miniBoard) {
        if (open)
            m_miniBoard->start();
        m_miniBoard->widget()->setVisible(open);
        if (open)
            m_miniBoard->widget()->raise();
        // The student's tools are set again on each call, on closing too, so the pen follows the
        // current lock.
        if (!data->isTeacher()) {
            m_miniBoard->refreshToolBar();
            if (data->operationLocked)
                m_miniBoard->setPanelPenStatus(0);
            else
                m_miniBoard->applyToolSettings();
        }
        routePenInput(open);
    }
    // Raising the board can put it above the countdown button, so the button is raised last.
    if (m_countdownButton)
        m_countdownButton->raise();
}
