#include "classroompartadapters.h"

#include "avsettingwidget.h"
#include "documentmanagerwidget.h"
#include "extensiabledrawingmanager.h"
#include "mainwindowtoolbarwidget.h"
#include "popupimagewidget.h"
#include "popuptext.h"
#include "popupwarningwidget.h"
#include "popupwidget.h"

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

WarningPopupAdapter::WarningPopupAdapter(PopupWarningWidget *popup)
    : WarningPopupPart(popup)
    , m_popup(popup)
{
    connect(popup, &PopupWarningWidget::sigOkClicked, this, &WarningPopupPart::sigOkClicked);
    connect(popup, &PopupWarningWidget::sigCancelClicked, this, &WarningPopupPart::sigCancelClicked);
}

QWidget *WarningPopupAdapter::widget() const
{
    return m_popup;
}

void WarningPopupAdapter::setColorStyle(int style)
{
    m_popup->setColorStyle(style);
}

void WarningPopupAdapter::setTips(const QString &tips)
{
    m_popup->setTips(tips);
}

void WarningPopupAdapter::hideCloseButton()
{
    m_popup->hideCloseButton();
}

ImagePopupAdapter::ImagePopupAdapter(PopupImageWidget *popup)
    : ImagePopupPart(popup)
    , m_popup(popup)
{
    connect(popup, &PopupImageWidget::sigOkClicked, this, &ImagePopupPart::sigOkClicked);
}

QWidget *ImagePopupAdapter::widget() const
{
    return m_popup;
}

void ImagePopupAdapter::setColorStyle(int style)
{
    m_popup->setColorStyle(style);
}

void ImagePopupAdapter::setImage(const QString &path, const QSize &size)
{
    m_popup->setImage(path, size);
}

void ImagePopupAdapter::startCountdown(int seconds)
{
    m_popup->startCountdown(seconds);
}

void ImagePopupAdapter::hideCloseButton()
{
    m_popup->hideCloseButton();
}

TipPopupAdapter::TipPopupAdapter(PopupText *tip)
    : TipPopupPart(tip)
    , m_tip(tip)
{ }

QWidget *TipPopupAdapter::widget() const
{
    return m_tip;
}

void TipPopupAdapter::setText(const QString &text)
{
    m_tip->setText(text);
}

void TipPopupAdapter::setArrowDirection(int direction)
{
    m_tip->setArrowDirection(direction);
}

void TipPopupAdapter::setArrowPosition(int offset)
{
    m_tip->setArrowPosition(offset);
}

void TipPopupAdapter::setColors(const QColor &start, const QColor &end)
{
    m_tip->setStartColor(start)->setEndColor(end);
}

NetworkPopupAdapter::NetworkPopupAdapter(PopupWidget *popup)
    : NetworkPopupPart(popup)
    , m_popup(popup)
{ }

QWidget *NetworkPopupAdapter::widget() const
{
    return m_popup;
}

void NetworkPopupAdapter::setNetworkAvailable(bool available)
{
    m_popup->setNetworkAvailable(available);
}

void NetworkPopupAdapter::setNetworkState(int txKBitRate, int rxKBitRate, int packetLossRate, int delay)
{
    m_popup->setNetworkState(txKBitRate, rxKBitRate, packetLossRate, delay);
}

void NetworkPopupAdapter::setArrowDirection(int direction)
{
    m_popup->setArrowDirection(direction);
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
