#include "mainwindow.h"

#include "classroomparts.h"
#include "lessonwindowparts.h"
#include "log/tavrolog.h"
#include "session/sessioninfo.h"
#include "videomovablewidget.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

void MainWindow::initDocumentView()
{
    TLOG_KEY(QStringLiteral("Access"));
    createDocumentWidget();
    if (!m_documentView)
        return;
    connect(m_documentView, &DocumentViewPart::sigSynced, m_lifecycle, &ClassLifecycle::onReadyStep);
    QWidget *view = m_documentView->widget();
    view->installEventFilter(this);
    view->hide();
}

void MainWindow::createDocumentWidget()
{
    if (!m_collaborators.parts)
        return;
    m_documentView = m_collaborators.parts->createDocumentView(this);
    if (!m_documentView)
        return;
    DocumentViewPart *view = m_documentView;
    connect(view, &DocumentViewPart::sigDrawingSizeChanged, this, &MainWindow::sigDrawingSizeChanged);
    connect(view, &DocumentViewPart::sigRecoverButtonHide, this, [this](bool hidden) { adjustToolBarPos(hidden); });
    connect(view, &DocumentViewPart::sigVerticalChanged, this, &MainWindow::onVerticalChanged);
    connect(view, &DocumentViewPart::sigPictureUrl, this, [this](const QString &url) {
        if (m_toolBar)
            m_toolBar->hideQRCodePopup(QPoint(0, 0));
        sendCommand(32, 32, url);
    });
    connect(view, &DocumentViewPart::sigClosePicture, this, [this] { sendCommand(32, 32, QStringLiteral("close")); });
    QMdiSubWindow *sub = m_ui.DocWidgets->addSubWindow(view->widget(), Qt::FramelessWindowHint);
    if (m_toolBar) {
        connect(m_toolBar, &ToolBarPart::sigButtonClicked, view, &DocumentViewPart::onButtonClicked);
        connect(m_toolBar, &ToolBarPart::sigPenColorChanged, view, &DocumentViewPart::onPenColorChanged);
        connect(m_toolBar, &ToolBarPart::sigQRCodeShow, view, &DocumentViewPart::getPicture);
        connect(m_toolBar, &ToolBarPart::sigPenWidthChanged, view, &DocumentViewPart::onPenWidthChanged);
        connect(m_toolBar, &ToolBarPart::sigTextWidthChanged, view, &DocumentViewPart::onTextWidthChanged);
        connect(m_toolBar, &ToolBarPart::sigGraphTypeChanged, view, &DocumentViewPart::onGraphTypeChanged);
    }
    sub->showMaximized();
}

void MainWindow::onVerticalChanged(bool vertical)
{
    if (m_drawingManager && !session()->miniBoardOpen)
        m_drawingManager->onVerticalChanged(vertical);
}

void MainWindow::initToolBar()
{
    TLOG_KEY(QStringLiteral("Access"));
    if (!m_toolBar)
        return;
    connect(m_toolBar, &ToolBarPart::sigButtonClicked, this, &MainWindow::onToolBarButton);
    m_toolBar->initButtons(session()->isTeacher());
    m_toolBar->selectPenTool();
    m_toolBar->applyPenColor();
}

void MainWindow::onToolBarButton(int button)
{
    switch (button) {
    case ToolBarPart::Folder:
        TLOG_ACTION(QStringLiteral("Click Folder Button from MainWindow"));
        openDocumentLibrary();
        break;
    case ToolBarPart::MiniBoard: {
        TLOG_ACTION(QStringLiteral("Click MiniBoard Button from MainWindow"));
        session()->miniBoardOpen = !session()->miniBoardOpen;
        const QString command = session()->miniBoardOpen ? QStringLiteral("open") : QStringLiteral("close");
        SwtichMiniBoard(command);
        if (session()->isTeacher())
            sendCommand(48, 32, command);
        break;
    }
    default:
        // The document view acts on the others too.
        LessonWindowParts::applyDrawingTool(m_toolBar, button);
        break;
    }
}

void MainWindow::openDocumentLibrary()
{
    SessionInfo *info = m_collaborators.session ? m_collaborators.session : SessionInfo::instance();
    if (!info->pictureId().isEmpty()) {
        showWarning(QStringLiteral("提示"), QStringLiteral("请先关闭图片再打开课件"), QStringLiteral("确认"));
        return;
    }
    if (!m_documentManager && m_collaborators.parts)
        m_documentManager = m_collaborators.parts->createDocumentLibrary(this);
    if (!m_documentManager)
        return;
    LessonWindowParts::showCentred(m_documentManager->widget(), this);
}

void MainWindow::adjustToolBarPos(bool isCentered, bool isAnimated)
{
    TLOG_KEY(QStringLiteral("isCentered:%1 isAnimated:%2").arg(isCentered).arg(isAnimated));
    if (!m_toolBar)
        return;
    if (isCentered && m_countdownButton && m_countdownButton->isVisible())
        return;
    const QRect rect = LessonWindowParts::placeToolBar(this, m_toolBar->widget(), titleBarHeight(), isCentered,
                                                       isAnimated, kToolBarAnimationMs);
    if (m_countdownButton)
        m_countdownButton->setGeometry(LessonWindowParts::buttonUnderToolBar(this, rect));
    if (m_documentView)
        m_documentView->setToolBarRect(rect);
}

void MainWindow::initCountdownButton()
{
    if (session()->mode == MockClass)
        return;
    m_countdownButton = new QPushButton(this);
    m_countdownButton->setObjectName(QStringLiteral("_countdownBtn"));
    m_countdownButton->setMouseTracking(true);
    m_countdownButton->installEventFilter(this);
    m_countdownButton->hide();
    connect(this, &MainWindow::sigRemainSec, this, &MainWindow::onRemainSec);
}

void MainWindow::onRemainSec(int sec)
{
    m_remainSec = sec;
    if (m_hoverTip && m_hoverTip->widget()->objectName() == QLatin1String("_countdownBtn"))
        m_hoverTip->setText(QStringLiteral("距离下课还有%1分%2秒").arg(sec / 60).arg(sec % 60));
    m_countdownButton->show();
    const char *image = sec > 1200 ? "btn_countdown_30m.png"
        : sec > 600                ? "btn_countdown_20m.png"
        : sec > 300                ? "btn_countdown_10m.png"
                                   : "btn_countdown_5m.png";
    m_countdownButton->setStyleSheet(
        QStringLiteral("QPushButton{border-image:url(\":/images/%1\");}").arg(QLatin1String(image)));
}

void MainWindow::applyOperationLock(bool locked)
{
    if (session()->isTeacher()) {
        if (m_video && m_video->remoteCamera())
            m_video->remoteCamera()->setLocked(locked);
        return;
    }
    if (m_documentView)
        m_documentView->onLocked(locked);
    if (m_toolBar)
        m_toolBar->refreshButtons();
    if (m_miniBoard)
        m_miniBoard->refreshToolBar();
    if (m_drawingManager)
        m_drawingManager->setMouseMode(locked);
    if (locked) {
        if (m_miniBoard)
            m_miniBoard->setPanelPenStatus(0);
        return;
    }
    if (m_toolBar) {
        m_toolBar->applyPenColor();
        m_toolBar->selectPenTool();
    }
    if (m_miniBoard)
        m_miniBoard->applyToolSettings();
}
