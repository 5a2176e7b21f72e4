#pragma once

#include "handledrawpanelminibase.h"
#include "toolbarbuttonwidget.h"
#include "widgets/boxshadowwidget.h"
#include "writingsynccontext.h"

#include <nyDraw/drawingpenstatus.h>

#include <QPoint>
#include <QRect>

#include <memory>

class CommandSender;
class DrawPanel;
class HandlerDrawPanelMiniRect;
class MainWindowToolBarWidget;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class ShapeController;
class WritingSynchronizer;
struct SessionData;

// What a mini board works with; the process-wide parts by default, so that
// tests can hold a teacher's and a student's board in one process.
struct MiniBoardContext
{
    WritingSyncContext sync;
    // How long after start() a student's board asks for the teacher's view.
    int startDelayMs = 1000;

    static MiniBoardContext processWide();
};

// The mini board: a small second whiteboard floating over the class window
// (or the recording room), independent of the courseware. The board itself is
// a transparent overlay covering its parent; inside it a content area with a
// title bar, a drawing panel in a scroll area and a reduced toolbar (pen,
// eraser, clear, palette). Its strokes travel through its own synchroniser
// (writing type 1). The teacher moves, resizes, maximises and closes it; its
// view (the content area's place and size, the scroll positions) is mirrored
// on the student's board, which follows.
class miniBoard : public BoxShadowWidget, public HandleDrawPanelMiniBase
{
    Q_OBJECT
public:
    enum ResizeEdge {
        EdgeTop = 0,
        EdgeBottom = 1,
        EdgeLeft = 2,
        EdgeRight = 3,
        EdgeTopLeft = 4,
        EdgeBottomLeft = 5,
        EdgeBottomRight = 6,
        EdgeTopRight = 7,
        EdgeNone = 8,
    };
    // The view commands of module 17.
    enum ViewAction { ContentRect = 256, HScrollRatio = 257, VScrollRatio = 258, RequestView = 259 };

    explicit miniBoard(QWidget *parent);
    miniBoard(QWidget *parent, const MiniBoardContext &context);
    ~miniBoard() override;

    DrawPanel *drawPanel() const { return m_drawPanel; }
    WritingSynchronizer *synchronizer() const { return m_synchronizer.get(); }
    MainWindowToolBarWidget *toolBar() const { return m_toolBar; }

    void setCurrentUserId(const QString &userId);
    // An image is scaled for the screen with its hot spot; any other path
    // goes to the panel as it is.
    void setPenCursor(DrawingPenStatus status, const QString &imagePath, int hotX, int hotY);
    // The panel saves into the user's mini board folder.
    void initSaveFolder();
    // Called when the board is made and each time it is opened.
    void start();
    // After the network came back: fetches the board's stored content again
    // and, on the student's side, asks for the teacher's list of its shapes.
    void reSync();
    // The panel takes the toolbar's pen width and colour again.
    void applyToolSettings();
    // Greys the buttons while the student's drawing lock is on.
    void refreshToolBar();

    // The content area's normal (also smallest) and largest size, from the
    // board's last resize.
    QSize normalSize() const { return {m_normalWidth, m_normalHeight}; }
    QSize maximumContentSize() const { return {m_maxWidth, m_maxHeight}; }
    ResizeEdge resizeEdge() const { return m_resizeEdge; }

    // HandleDrawPanelMiniBase: the teacher's view, applied on the student's board.
    void onPresentContentRect(float x, float y, float width, float height) override;
    void onPresentHScrollView(double ratio) override;
    void onPresentVScrollView(double ratio) override;
    void onRequestPresentState() override;

public slots:
    // Clears the board's shapes and the user's mini board folder.
    void onClear();
    void on_btnClose_clicked();
    void on_btnMax_clicked();
    void on_hScrollBarChange(int value);
    void on_vScrollBarChange(int value);
    void askAllShapesFromTeacher();

signals:
    void sigClose();
    void sigContentEnter();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm();
    void buildBoard();
    void chooseViewport();
    void onToolBarButtonClicked(ToolBarButtonType type);
    void askToClear();
    void onStartTimer();

    // The one way the content area is resized.
    void changeContentRect(QRect wanted);
    void sendContentRect(const QRect &content);
    void sendScrollRatio(int action, int value, int maximum);
    void repaintBoard();

    bool titleBarEvent(QEvent *event);
    bool contentAreaEvent(QEvent *event);
    void hoverEdge(const QPoint &globalPos);
    void dragEdge(const QPoint &globalPos);
    void clearEdge();
    void placeToolBar();

    bool isTeacher() const;
    bool isRecordingRoom() const;
    // Whether the board's stored content has been fetched.
    bool isBoardFetched() const;

    const MiniBoardContext m_context;

    // The form.
    QWidget *m_content = nullptr;
    QWidget *m_titleBar = nullptr;
    QLabel *m_titleLabel = nullptr;
    QPushButton *m_btnMax = nullptr;
    QPushButton *m_btnClose = nullptr;
    QLabel *m_line = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_scrollContents = nullptr;

    int m_normalWidth = 0;
    int m_normalHeight = 0;
    int m_maxWidth = 0;
    int m_maxHeight = 0;
    bool m_isTitleDragging = false;
    QPoint m_dragStart;
    bool m_isEdgeResizing = false;
    ResizeEdge m_resizeEdge = EdgeNone;

    std::unique_ptr<CommandSender> m_commandSender;
    // Stopped and deleted before the panel it works on.
    std::unique_ptr<WritingSynchronizer> m_synchronizer;
    std::unique_ptr<HandlerDrawPanelMiniRect> m_rectHandler;
    DrawPanel *m_drawPanel = nullptr; // a child of the scroll area's contents
    ShapeController *m_shapeController = nullptr; // a child of the panel
    MainWindowToolBarWidget *m_toolBar = nullptr; // a child of the content area
    QTimer *m_startTimer = nullptr;
};
