/*
 * Lets the classroom window drive concrete widgets and the pen tablet manager through the abstract
 * part interfaces of classroomparts.h. Each adapter takes one concrete object in its constructor,
 * keeps a pointer to it and overrides the virtual functions of its part, so a caller holding only
 * the part type reaches that object. Both drawing surfaces, the document view and the mini board,
 * hand out their pen input as the same type that the pen tablet adapter accepts.
 */
#pragma once

#include "classroomparts.h"

// Forward declarations are enough here because only pointers and references to these types appear.
// Code that calls into them or converts them to QWidget needs their full headers.
class AVSettingWidget;
class DocumentWidget;
class DocumentManagerWidget;
class ExtensiableDrawingManager;
class FontSetting;
class MainWindowToolBarWidget;
class miniBoard;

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
    // The pointer itself is const, so an adapter stays with one bar for life. It must not delete
    // the bar: the bar is its parent and deletes it.
    MainWindowToolBarWidget *const m_bar;
};

class DocumentViewAdapter : public DocumentViewPart
{
    Q_OBJECT
public:
    explicit DocumentViewAdapter(DocumentWidget *view);

    QWidget *widget() const override;
    Presenter *presenter() const override;
    HandWrtingDevice *penInput() const override;
    QSize panelSize() const override;
    bool isVertical() const override;
    QRect mappingRect() const override;
    bool isRecoverButtonVisible() const override;
    void setDriveStatus(int state) override;
    void setToolBarRect(const QRect &rect) override;
    void sendLaserPosition(const QPoint &pos) override;
    void onContentEnter() override;
    void onLocked(bool locked) override;
    void reSync() override;
    void onSyncFromRemote() override;
    void onPeerGone() override;
    void onLinkLost() override;
    void onPeerBack() override;
    void onButtonClicked(int toolBarButtonType) override;
    void onPenColorChanged(const QColor &color) override;
    void onPenWidthChanged(int width) override;
    void onTextWidthChanged(double ratio) override;
    void onGraphTypeChanged(int graphType) override;
    void getPicture(const QString &timeStamp) override;
    // The spelling is part of the interface: override makes the compiler reject a rename made only
    // here.
    void setRecirdRoomStatus(bool drawingEnabled) override;
    void onClear() override;
    QSize documentAreaSize() const override;

private:
    DocumentWidget *const m_view;
};

class MiniBoardAdapter : public MiniBoardPart
{
    Q_OBJECT
public:
    // The font settings are not owned and outlive the adapter.
    MiniBoardAdapter(miniBoard *board, const FontSetting &font);

    QWidget *widget() const override;
    HandWrtingDevice *penInput() const override;
    QSize panelSize() const override;
    void setCurrentUserId(const QString &userId) override;
    void initSaveFolder() override;
    void setPenCursor(int penStatus, const QString &imagePath, int hotX, int hotY) override;
    void applyFontSettings() override;
    void setPanelPenStatus(int penStatus) override;
    void start() override;
    void reSync() override;
    void onPeerGone() override;
    void onLinkLost() override;
    void onPeerBack() override;
    void applyToolSettings() override;
    void refreshToolBar() override;
    void onClear() override;

private:
    miniBoard *const m_board;
    // A reference rather than a copy, so later changes to the settings are seen at the next read.
    const FontSetting &m_font;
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
    // Empty on purpose of the interface: callers can run init() on either dialog through
    // DialogPart, and here it changes nothing, however often it is called.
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
    // Being virtual, this also runs when a connection names the base class's function.
    void onVerticalChanged(bool vertical) override;
    void onMappingAreaChanged(QRect rect) override;

private:
    ExtensiableDrawingManager *const m_manager;
};
