#include "classroompartadapters.h"

#include "avsettingwidget.h"
#include "documentmanagerwidget.h"
#include "documentwidget.h"
#include "extensiabledrawingmanager.h"
#include "fontsetting.h"
#include "mainwindowtoolbarwidget.h"
#include "miniboard.h"
#include "writingsynchronizer.h"

#include <nyDraw/drawpanel.h>

ToolBarAdapter::ToolBarAdapter(MainWindowToolBarWidget *bar)
    : ToolBarPart(bar)
    , m_bar(bar)
{
    connect(bar, &MainWindowToolBarWidget::sigButtonClicked, this,
            [this](ToolBarButtonType type) { emit sigButtonClicked(int(type)); });
    connect(bar, &MainWindowToolBarWidget::sigPenWidthChanged, this, &ToolBarPart::sigPenWidthChanged);
    connect(bar, &MainWindowToolBarWidget::sigPenColorChanged, this, &ToolBarPart::sigPenColorChanged);
    connect(bar, &MainWindowToolBarWidget::sigGraphTypeChanged, this,
            [this](GraphType type) { emit sigGraphTypeChanged(int(type)); });
    connect(bar, &MainWindowToolBarWidget::sigTextWidthChanged, this, &ToolBarPart::sigTextWidthChanged);
    connect(bar, &MainWindowToolBarWidget::sigQRCodeShow, this, &ToolBarPart::sigQRCodeShow);
}

QWidget *ToolBarAdapter::widget() const
{
    return m_bar;
}

void ToolBarAdapter::initButtons(bool isTeacher)
{
    m_bar->initButtons(isTeacher);
}

void ToolBarAdapter::selectPenTool()
{
    m_bar->selectPenTool();
}

void ToolBarAdapter::applyPenColor()
{
    m_bar->applyPenColor();
}

void ToolBarAdapter::selectTextTool()
{
    m_bar->selectTextTool();
}

void ToolBarAdapter::selectGraphTool()
{
    m_bar->selectGraphTool();
}

void ToolBarAdapter::refreshButtons()
{
    m_bar->refreshButtons();
}

void ToolBarAdapter::hideQRCodePopup(const QPoint &globalPos)
{
    m_bar->hideQRCodePopup(globalPos);
}

DocumentViewAdapter::DocumentViewAdapter(DocumentWidget *view)
    : DocumentViewPart(view)
    , m_view(view)
{
    connect(view, &DocumentWidget::sigDrawingSizeChanged, this, &DocumentViewPart::sigDrawingSizeChanged);
    connect(view, &DocumentWidget::sigRecoverButtonHide, this, &DocumentViewPart::sigRecoverButtonHide);
    connect(view, &DocumentWidget::sigVerticalChanged, this, &DocumentViewPart::sigVerticalChanged);
    connect(view, &DocumentWidget::sigPictureUrl, this, &DocumentViewPart::sigPictureUrl);
    connect(view, &DocumentWidget::sigClosePicture, this, &DocumentViewPart::sigClosePicture);
    connect(view, &DocumentWidget::sigSynced, this, &DocumentViewPart::sigSynced);
}

QWidget *DocumentViewAdapter::widget() const
{
    return m_view;
}

Presenter *DocumentViewAdapter::presenter() const
{
    return m_view;
}

HandWrtingDevice *DocumentViewAdapter::penInput() const
{
    return m_view->drawPanel();
}

QSize DocumentViewAdapter::panelSize() const
{
    return m_view->drawPanel() ? m_view->drawPanel()->size() : QSize();
}

bool DocumentViewAdapter::isVertical() const
{
    return m_view->isVertical();
}

QRect DocumentViewAdapter::mappingRect() const
{
    return m_view->mappingRect();
}

bool DocumentViewAdapter::isRecoverButtonVisible() const
{
    return m_view->isRecoverButtonVisible();
}

void DocumentViewAdapter::setDriveStatus(int state)
{
    m_view->setDriveStatus(state != 0);
}

void DocumentViewAdapter::setToolBarRect(const QRect &rect)
{
    m_view->setToolBarRect(rect);
}

void DocumentViewAdapter::sendLaserPosition(const QPoint &pos)
{
    m_view->sendLaserPosition(pos);
}

void DocumentViewAdapter::onContentEnter()
{
    m_view->onContentEnter();
}

void DocumentViewAdapter::onLocked(bool locked)
{
    m_view->onLocked(locked);
}

void DocumentViewAdapter::reSync()
{
    m_view->reSync();
}

void DocumentViewAdapter::onSyncFromRemote()
{
    m_view->onSyncFromRemote();
}

void DocumentViewAdapter::onPeerGone()
{
    m_view->onPeerGone();
}

void DocumentViewAdapter::onLinkLost()
{
    m_view->onLinkLost();
}

void DocumentViewAdapter::onPeerBack()
{
    m_view->onPeerBack();
}

void DocumentViewAdapter::onButtonClicked(int toolBarButtonType)
{
    m_view->onButtonClicked(toolBarButtonType);
}

void DocumentViewAdapter::onPenColorChanged(const QColor &color)
{
    m_view->onPenColorChanged(color);
}

void DocumentViewAdapter::onPenWidthChanged(int width)
{
    m_view->onPenWidthChanged(width);
}

void DocumentViewAdapter::onTextWidthChanged(double ratio)
{
    m_view->onTextWidthChanged(ratio);
}

void DocumentViewAdapter::onGraphTypeChanged(int graphType)
{
    m_view->onGraphTypeChanged(graphType);
}

void DocumentViewAdapter::getPicture(const QString &timeStamp)
{
    emit m_view->sigGetPicture(timeStamp);
}

void DocumentViewAdapter::setRecirdRoomStatus(bool drawingEnabled)
{
    m_view->setRecirdRoomStatus(drawingEnabled);
}

void DocumentViewAdapter::onClear()
{
    m_view->onClear();
}

QSize DocumentViewAdapter::documentAreaSize() const
{
    return m_view->documentAreaSize();
}

MiniBoardAdapter::MiniBoardAdapter(miniBoard *board, const FontSetting &font)
    : MiniBoardPart(board)
    , m_board(board)
    , m_font(font)
{
    connect(board, &miniBoard::sigClose, this, &MiniBoardPart::sigClose);
    connect(board, &miniBoard::sigContentEnter, this, &MiniBoardPart::sigContentEnter);
}

QWidget *MiniBoardAdapter::widget() const
{
    return m_board;
}

HandWrtingDevice *MiniBoardAdapter::penInput() const
{
    return m_board->drawPanel();
}

QSize MiniBoardAdapter::panelSize() const
{
    return m_board->drawPanel()->size();
}

void MiniBoardAdapter::setCurrentUserId(const QString &userId)
{
    m_board->setCurrentUserId(userId);
}

void MiniBoardAdapter::initSaveFolder()
{
    m_board->initSaveFolder();
}

void MiniBoardAdapter::setPenCursor(int penStatus, const QString &imagePath, int hotX, int hotY)
{
    m_board->setPenCursor(DrawingPenStatus(penStatus), imagePath, hotX, hotY);
}

void MiniBoardAdapter::applyFontSettings()
{
    m_font.applyTo(m_board->drawPanel());
}

void MiniBoardAdapter::setPanelPenStatus(int penStatus)
{
    m_board->drawPanel()->setPenStatus(DrawingPenStatus(penStatus));
}

void MiniBoardAdapter::start()
{
    m_board->start();
}

void MiniBoardAdapter::reSync()
{
    m_board->reSync();
}

void MiniBoardAdapter::onPeerGone()
{
    m_board->synchronizer()->peerGone();
}

void MiniBoardAdapter::onLinkLost()
{
    m_board->synchronizer()->linkLost();
}

void MiniBoardAdapter::onPeerBack()
{
    m_board->synchronizer()->peerBack();
}

void MiniBoardAdapter::applyToolSettings()
{
    m_board->applyToolSettings();
}

void MiniBoardAdapter::refreshToolBar()
{
    m_board->refreshToolBar();
}

void MiniBoardAdapter::onClear()
{
    m_board->onClear();
}

SettingsDialogAdapter::SettingsDialogAdapter(AVSettingWidget *dialog)
    : DialogPart(dialog)
    , m_dialog(dialog)
{ }

QWidget *SettingsDialogAdapter::widget() const
{
    return m_dialog;
}

void SettingsDialogAdapter::init()
{
    m_dialog->init();
}

DocumentLibraryAdapter::DocumentLibraryAdapter(DocumentManagerWidget *dialog)
    : DialogPart(dialog)
    , m_dialog(dialog)
{ }

QWidget *DocumentLibraryAdapter::widget() const
{
    return m_dialog;
}

PenTabletAdapter::PenTabletAdapter(ExtensiableDrawingManager *manager)
    : PenTabletPart(manager)
    , m_manager(manager)
{
    connect(manager, &ExtensiableDrawingManager::sigDriveStatus, this, &PenTabletPart::sigDriveStatus);
    connect(manager, &ExtensiableDrawingManager::sigRecvPoint, this, &PenTabletPart::sigRecvPoint);
}

void PenTabletAdapter::setHandWrtingDevice(HandWrtingDevice *device)
{
    m_manager->setHandWrtingDevice(device);
}

void PenTabletAdapter::setMouseMode(bool on)
{
    m_manager->setMouseMode(on);
}

int PenTabletAdapter::driveState() const
{
    return m_manager->lastState();
}

void PenTabletAdapter::onVerticalChanged(bool vertical)
{
    m_manager->onVerticalChanged(vertical);
}

void PenTabletAdapter::onMappingAreaChanged(QRect rect)
{
    m_manager->onMappingAreaChanged(rect);
}
