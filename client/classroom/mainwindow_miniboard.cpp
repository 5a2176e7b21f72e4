#include "mainwindow.h"

#include "classroomparts.h"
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
    board->setCurrentUserId(session()->userId);
    board->initSaveFolder();
    struct Cursor
    {
        int penStatus;
        const char *image;
        int hotX;
        int hotY;
    };
    static const Cursor cursors[] = {
        {290, ":/images/penCursor.png", 0, 20},    {16, ":/images/eraserCursor.png", 13, 15},
        {18, ":/images/eraserCursor.png", 13, 15}, {17, ":/images/eraserCursor.png", 13, 15},
        {1, ":/images/handCursor.png", 10, 11},    {306, ":/images/textCursor.png", 2, 2},
    };
    for (const Cursor &cursor : cursors)
        board->setPenCursor(cursor.penStatus, QString::fromLatin1(cursor.image), cursor.hotX, cursor.hotY);
    widget->resize(width(), height() - titleBarHeight());
    widget->move(0, titleBarHeight());
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
    board->applyFontSettings();
    board->start();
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
    if (open)
        initMiniBoard();
    if (m_miniBoard) {
        if (open)
            m_miniBoard->start();
        m_miniBoard->widget()->setVisible(open);
        if (open)
            m_miniBoard->widget()->raise();
        if (!data->isTeacher()) {
            m_miniBoard->refreshToolBar();
            if (data->operationLocked)
                m_miniBoard->setPanelPenStatus(0);
            else
                m_miniBoard->applyToolSettings();
        }
        routePenInput(open);
    }
    if (m_countdownButton)
        m_countdownButton->raise();
}
