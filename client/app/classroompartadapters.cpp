#include "classroompartadapters.h"

#include "avsettingwidget.h"
#include "documentmanagerwidget.h"
#include "extensiabledrawingmanager.h"
#include "mainwindowtoolbarwidget.h"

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
