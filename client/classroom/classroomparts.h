#pragma once

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class HandWrtingDevice;
class ImagePopup;
class NetworkPopup;
class Presenter;
class QWidget;
class TipPopup;
class WarningPopup;

// The classroom window is built from parts that live in higher subsystems
// (the document presenter, the drawing toolbar, the mini board, the pen
// tablets, the settings dialog, the document library and the popups). It
// holds each through a small interface, below or (the popups) beside this
// file, with the calls and signals it makes of it; the program adapts the real classes, tests may hand in
// fakes. Each part's widget is a child of the parent it was made for, and
// the part object dies with that widget.

// The main-panel document presenter.
class DocumentViewPart : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QWidget *widget() const = 0;
    // Its presenter face, for the commands the class lifecycle sends on.
    virtual Presenter *presenter() const = 0;
    // The drawing panel's pen input and its size.
    virtual HandWrtingDevice *penInput() const = 0;
    virtual QSize panelSize() const = 0;
    virtual bool isVertical() const = 0;
    virtual QRect mappingRect() const = 0;
    virtual bool isRecoverButtonVisible() const = 0;

    virtual void setDriveStatus(int state) = 0;
    virtual void setToolBarRect(const QRect &rect) = 0;
    virtual void sendLaserPosition(const QPoint &pos) = 0;
    virtual void onContentEnter() = 0;
    virtual void onLocked(bool locked) = 0;
    virtual void reSync() = 0;
    virtual void onSyncFromRemote() = 0;
    // The peer left or cannot be reached: its pointer and its stroke in progress settle.
    virtual void onPeerGone() = 0;
    // This side's link is lost: as onPeerGone, and what the board heard of
    // the peer no longer stands over what the store says.
    virtual void onLinkLost() = 0;
    // The peer is back: the board asks the store about what it left settled.
    virtual void onPeerBack() = 0;
    // The widget the camera windows float in.
    virtual QWidget *contentWidget() const { return widget(); }
    // The URL of the picture shared on the main panel; empty when none.
    virtual QString pictureUrl() const { return QString(); }

    // What the toolbar chose.
    virtual void onButtonClicked(int toolBarButtonType) = 0;
    virtual void onPenColorChanged(const QColor &color) = 0;
    virtual void onPenWidthChanged(int width) = 0;
    virtual void onTextWidthChanged(double ratio) = 0;
    virtual void onGraphTypeChanged(int graphType) = 0;
    // The toolbar's QR code is shown: wait for the picture it uploads.
    virtual void getPicture(const QString &timeStamp) = 0;

    // The recording room's calls: drawing on or off, everything cleared, and
    // the size of the document area the pen tablets map onto.
    virtual void setRecirdRoomStatus(bool drawingEnabled) = 0;
    virtual void onClear() = 0;
    virtual QSize documentAreaSize() const = 0;

signals:
    void sigDrawingSizeChanged(QRect rect);
    void sigRecoverButtonHide(bool hidden);
    void sigVerticalChanged(bool vertical);
    void sigPictureUrl(QString url);
    void sigClosePicture();
    void sigSynced(QString fileId);
};

// The floating drawing toolbar.
class ToolBarPart : public QObject
{
    Q_OBJECT
public:
    // The toolbar's buttons, as it reports them.
    enum Button {
        Grab = 1,
        Folder = 2,
        Pen = 3,
        Char = 4,
        Graph = 5,
        Eraser = 6,
        Clear = 7,
        MiniBoard = 10,
        Pallete = 12,
        Camera = 13
    };

    using QObject::QObject;

    virtual QWidget *widget() const = 0;
    virtual void initButtons(bool isTeacher) = 0;
    virtual void selectPenTool() = 0;
    virtual void applyPenColor() = 0;
    virtual void selectTextTool() = 0;
    virtual void selectGraphTool() = 0;
    virtual void refreshButtons() = 0;
    // (0, 0) also marks the QR code as used.
    virtual void hideQRCodePopup(const QPoint &globalPos) = 0;

signals:
    void sigButtonClicked(int button);
    void sigPenWidthChanged(int width);
    void sigPenColorChanged(QColor color);
    void sigGraphTypeChanged(int graphType);
    void sigTextWidthChanged(double ratio);
    void sigQRCodeShow(QString timeStamp);
};

// The mini board.
class MiniBoardPart : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QWidget *widget() const = 0;
    virtual HandWrtingDevice *penInput() const = 0;
    virtual QSize panelSize() const = 0;
    virtual void setCurrentUserId(const QString &userId) = 0;
    virtual void initSaveFolder() = 0;
    virtual void setPenCursor(int penStatus, const QString &imagePath, int hotX, int hotY) = 0;
    // The text-box font settings applied to its panel.
    virtual void applyFontSettings() = 0;
    virtual void setPanelPenStatus(int penStatus) = 0;
    virtual void start() = 0;
    virtual void reSync() = 0;
    // As the document view's.
    virtual void onPeerGone() = 0;
    virtual void onLinkLost() = 0;
    virtual void onPeerBack() = 0;
    virtual void applyToolSettings() = 0;
    virtual void refreshToolBar() = 0;
    // Removes every shape (the recording room's fresh start).
    virtual void onClear() = 0;

signals:
    void sigClose();
    void sigContentEnter();
};

// The pen-tablet manager; it belongs to the lobby, the window only uses it.
class PenTabletPart : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setHandWrtingDevice(HandWrtingDevice *device) = 0;
    virtual void setMouseMode(bool on) = 0;
    // The last state a tablet driver reported; 0 no tablet.
    virtual int driveState() const = 0;

public slots:
    virtual void onVerticalChanged(bool vertical) = 0;
    virtual void onMappingAreaChanged(QRect rect) = 0;

signals:
    void sigDriveStatus(int state);
    void sigRecvPoint(QString manufacturer, QString version, QString mouseType, float x, float y, float pressure);
};

// A dialog the window only opens: the settings and the document library.
class DialogPart : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QWidget *widget() const = 0;
    // Prepares the dialog before it is shown.
    virtual void init() = 0;
};

// Makes the parts. A part that this build cannot make comes back null, and
// the window goes on without it.
class ClassroomParts
{
public:
    virtual ~ClassroomParts() = default;

    virtual DocumentViewPart *createDocumentView(QWidget *parent) = 0;
    virtual ToolBarPart *createToolBar(QWidget *parent) = 0;
    virtual MiniBoardPart *createMiniBoard(QWidget *parent) = 0;
    virtual DialogPart *createSettingsDialog(QWidget *parent) = 0;
    virtual DialogPart *createDocumentLibrary(QWidget *parent) = 0;
    // An empty button text hides that button.
    virtual WarningPopup *createWarningPopup(const QString &title, const QString &tips, const QString &okText,
                                             const QString &cancelText, QWidget *parent)
        = 0;
    virtual ImagePopup *createImagePopup(const QString &title, const QString &tips, const QString &okText,
                                         QWidget *parent)
        = 0;
    virtual TipPopup *createTipPopup(QWidget *parent) = 0;
    virtual NetworkPopup *createNetworkPopup(QWidget *parent) = 0;

    // The document model: reopen the teacher's last document; whether a
    // document is open.
    virtual void restoreLastDocument() = 0;
    virtual bool hasActiveDocument() const = 0;
};
