#pragma once

#include "drawpanelsynchronizer.h"
#include "writingsynccontext.h"

#include <nyDraw/pointdata.h>

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <memory>

class CommandObserver;
class CommandSender;
class DrawPanel;
class LogicalShape;
class QTimer;

// Keeps one drawing panel in step with the peer's copy of the same board:
// what the local user draws, erases, brings back and changes leaves as live
// commands (module 16 for the main board, 17 for the mini board), and each
// finished shape is stored. The peer's commands reach the panel through the
// draw and history handlers the synchroniser attaches for its life; the panel
// applies them without raising its local signals, so nothing received is
// sent back. GUI thread only.
class WritingSynchronizer : public QObject, public DrawPanelSynchronizer
{
    Q_OBJECT
public:
    enum WritingType {
        MainPanel = 0,
        MiniPanel = 1,
    };

    // The panel is not owned and outlives the synchroniser.
    WritingSynchronizer(DrawPanel *panel, int writingType, QObject *parent = nullptr);
    WritingSynchronizer(DrawPanel *panel, int writingType, QObject *parent, const WritingSyncContext &context);
    ~WritingSynchronizer() override;

    int writingType() const { return m_writingType; }
    // The board's file id and page number as last computed, and the page key
    // joining them: the page under which the panel keeps the page's shapes.
    QString fileId() const { return m_fileId; }
    QString pageNum() const { return m_pageNum; }
    QString pageId() const { return m_pageId; }

    // Shows the page the board is on now.
    void setPage();
    // The local pointer, in the panel viewport's coordinates (action 9).
    void sendPointerPosition(QPointF point);
    // Tells the peer to take this user's pointer away (action 10).
    void removePointer();

    // DrawPanelSynchronizer: the history commands.
    void responseCurrentStatus() override;
    void responseAllShapes() override;
    void compareDrawHistoryList(QString shapeIds) override;
    void receiveHistoreShape(QString shapeJson) override;
    void getDrawHistoryShapes(QString shapeIds) override;
    void responseFileId() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onDrawPanelDrawingStarted(LogicalShape *shape, PointData point);
    void onDrawPanelDrawingMoving(LogicalShape *shape, PointData point);
    void onDrawPanelDrawingEnd(LogicalShape *shape, PointData point);
    void onDrawPanelShapeErased(QStringList &shapeIds);
    void onDrawPanelShapeReverted(QStringList &shapeIds);
    void onDrawPanelShapePropertyChanged(QString value);
    void onDrawPanelShapePropertyChangeEnd(QList<LogicalShape *> shapes);
    void onDrawPanelShapeIncomplete(QString pageId, QString shapeId);
    void onDelayedDelete();

private:
    enum BoardDrawAction {
        DrawingStarted = 0,
        DrawingMoved = 1,
        DrawingEnded = 2,
        ShapesErased = 5,
        ShapesRestored = 6,
        PropertyChanged = 7,
        PointerMoved = 9,
        PointerRemoved = 10,
    };
    enum BoardHistoryAction {
        AskShapesById = 4,
    };

    void updatePageKey();
    int liveModule() const;
    int historyModule() const;
    QString ownUserId() const;
    QString roomId() const;
    bool isTeacher() const;
    bool isRecordingRoom() const;
    void sendNormalizedPointer(QPointF point);

    // The store requests, each skipped in the recording room and for an empty file id.
    void addWriting(const QString &fileId, const QString &pageNum, const QString &id, const QByteArray &content);
    void deleteWritings(const QString &fileId, const QString &pageNum, const QString &ids);
    bool mayStore(const QString &fileId) const;

    const WritingSyncContext m_context;
    const int m_writingType;
    DrawPanel *const m_drawPanel;

    bool m_isDestroying = false;
    bool m_isDrawing = false;
    QString m_fileId;
    QString m_pageId;
    QString m_pageNum;

    std::unique_ptr<CommandSender> m_commandSender;
    std::unique_ptr<CommandObserver> m_drawHandler;
    std::unique_ptr<CommandObserver> m_historyHandler;
    QStringList m_syncedFileIds;
    QStringList m_erasedShapeIds;
    QTimer *m_deleteTimer = nullptr; // a child
};
