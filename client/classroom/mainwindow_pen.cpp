/*
 * Connects the lobby's pen tablet to whichever surface takes the writing, the mini board or the
 * document view. setExDrawingManager hooks up a manager, and routePenInput later switches its
 * input, orientation and mapping rectangle together. The drive state feeds the title bar icon and
 * the hover text, and raw points go to the debug console.
 */
#include "mainwindow.h"

#include "classroomparts.h"
#include "lessonwindowparts.h"
#include "log/tavrolog.h"
#include "session/sessioninfo.h"
#include "widgets/imagelabel.h"

#include <QTextCursor>
#include <QTextEdit>

void MainWindow::setExDrawingManager(PenTabletPart *manager)
{
    TLOG_KEY(QStringLiteral("Access"));
    if (m_drawingManager)
        disconnect(m_drawingManager, nullptr, this, nullptr);
    m_drawingManager = manager;
    if (!manager)
        return;
    manager->setMouseMode(session()->operationLocked);
    connect(manager, &PenTabletPart::sigDriveStatus, this, &MainWindow::onDriveStatus);
    connect(manager, &PenTabletPart::sigRecvPoint, this, &MainWindow::onPenPoint);
    // Connected before emitMappingRect below, or the manager would miss its first rectangle.
    connect(this, &MainWindow::sigDrawingSizeChanged, manager, &PenTabletPart::onMappingAreaChanged);
    if (m_documentView) {
        manager->setHandWrtingDevice(m_documentView->penInput());
        manager->onVerticalChanged(session()->miniBoardOpen ? true : m_documentView->isVertical());
        emitMappingRect(QRect(QPoint(0, 0), m_documentView->panelSize()));
    }
    // A tablet may already be connected by now, so its present state is read once here instead of
    // waiting for a signal.
    onDriveStatus(manager->driveState());
}

void MainWindow::onDriveStatus(int state)
{
    TLOG_KEY(QStringLiteral("access:%1").arg(state));
    // Any nonzero state gives the same look; the document view gets the raw value.
    const LessonWindowParts::PenTabletLook look = LessonWindowParts::penTabletLook(state != 0);
    setImage(m_ui.lblHandwriting, look.image, &m_handwritingImage);
    m_penStatusText = look.text;
    if (m_documentView)
        m_documentView->setDriveStatus(state);
}

void MainWindow::routePenInput(bool toMiniBoard)
{
    if (!m_drawingManager)
        return;
    // If the mini board is asked for but missing, input goes to the document view; with neither,
    // the manager keeps its old target.
    if (toMiniBoard && m_miniBoard) {
        m_drawingManager->setHandWrtingDevice(m_miniBoard->penInput());
        m_drawingManager->onVerticalChanged(false);
        emitMappingRect(QRect(QPoint(0, 0), m_miniBoard->panelSize()));
    } else if (m_documentView) {
        m_drawingManager->setHandWrtingDevice(m_documentView->penInput());
        m_drawingManager->onVerticalChanged(m_documentView->isVertical());
        emitMappingRect(m_documentView->mappingRect());
    }
}

void MainWindow::emitMappingRect(const QRect &rect)
{
    TLOG_KEY(QStringLiteral("emit HandWritting mapping rect, rect: %1,%2,%3,%4")
                 .arg(rect.x())
                 .arg(rect.y())
                 .arg(rect.width())
                 .arg(rect.height()));
    emit sigDrawingSizeChanged(rect);
}

void MainWindow::onPenPoint(QString manufacturer, QString version, QString mouseType, float x, float y, float pressure)
{
    // Points are dropped until the console has been opened once.
    if (!m_penDebugConsole)
        return;
    // insertPlainText writes at the cursor, which a click in the console may have moved, so it is
    // first put at the end. The second move keeps the newest line in view.
    m_penDebugConsole->moveCursor(QTextCursor::End);
    m_penDebugConsole->insertPlainText(QStringLiteral("%1, %2, %3, %4, %5, %6\n")
                                           .arg(manufacturer, version, mouseType)
                                           .arg(double(x))
                                           .arg(double(y))
                                           .arg(double(pressure)));
    m_penDebugConsole->moveCursor(QTextCursor::End);
}
