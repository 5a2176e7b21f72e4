#pragma once

#include "classroomparts.h"

class AVSettingWidget;
class DocumentManagerWidget;
class ExtensiableDrawingManager;
class MainWindowToolBarWidget;
class PopupImageWidget;
class PopupText;
class PopupWarningWidget;
class PopupWidget;

// The real classes of the higher subsystems as the classroom window's parts.
// Each adapter is a child of the widget it adapts and goes with it; the pen
// tablet manager's adapter is a child of the manager.

class ToolBarAdapter : public ToolBarPart
{
    Q_OBJECT
public:
    explicit ToolBarAdapter(MainWindowToolBarWidget *bar);

    QWidget *widget() const override;
    void initButtons(bool isTeacher) override;
    void selectPenTool() override;
    void applyPenColor() override;
    void selectTextTool() override;
    void selectGraphTool() override;
    void refreshButtons() override;
    void hideQRCodePopup(const QPoint &globalPos) override;

private:
    MainWindowToolBarWidget *const m_bar;
};

class WarningPopupAdapter : public WarningPopupPart
{
    Q_OBJECT
public:
    explicit WarningPopupAdapter(PopupWarningWidget *popup);

    QWidget *widget() const override;
    void setColorStyle(int style) override;
    void setTips(const QString &tips) override;
    void hideCloseButton() override;

private:
    PopupWarningWidget *const m_popup;
};

class ImagePopupAdapter : public ImagePopupPart
{
    Q_OBJECT
public:
    explicit ImagePopupAdapter(PopupImageWidget *popup);

    QWidget *widget() const override;
    void setColorStyle(int style) override;
    void setImage(const QString &path, const QSize &size) override;
    void startCountdown(int seconds) override;
    void hideCloseButton() override;

private:
    PopupImageWidget *const m_popup;
};

class TipPopupAdapter : public TipPopupPart
{
    Q_OBJECT
public:
    explicit TipPopupAdapter(PopupText *tip);

    QWidget *widget() const override;
    void setText(const QString &text) override;
    void setArrowDirection(int direction) override;
    void setArrowPosition(int offset) override;
    void setColors(const QColor &start, const QColor &end) override;

private:
    PopupText *const m_tip;
};

class NetworkPopupAdapter : public NetworkPopupPart
{
    Q_OBJECT
public:
    explicit NetworkPopupAdapter(PopupWidget *popup);

    QWidget *widget() const override;
    void setNetworkAvailable(bool available) override;
    void setNetworkState(int txKBitRate, int rxKBitRate, int packetLossRate, int delay) override;
    void setArrowDirection(int direction) override;

private:
    PopupWidget *const m_popup;
};

class SettingsDialogAdapter : public DialogPart
{
    Q_OBJECT
public:
    explicit SettingsDialogAdapter(AVSettingWidget *dialog);

    QWidget *widget() const override;
    void init() override;

private:
    AVSettingWidget *const m_dialog;
};

class DocumentLibraryAdapter : public DialogPart
{
    Q_OBJECT
public:
    explicit DocumentLibraryAdapter(DocumentManagerWidget *dialog);

    QWidget *widget() const override;
    void init() override { }

private:
    DocumentManagerWidget *const m_dialog;
};

class PenTabletAdapter : public PenTabletPart
{
    Q_OBJECT
public:
    explicit PenTabletAdapter(ExtensiableDrawingManager *manager);

    void setHandWrtingDevice(HandWrtingDevice *device) override;
    void setMouseMode(bool on) override;
    int driveState() const override;

public slots:
    void onVerticalChanged(bool vertical) override;
    void onMappingAreaChanged(QRect rect) override;

private:
    ExtensiableDrawingManager *const m_manager;
};
