#pragma once

#include "boardchangequeue.h"
#include "drawpanelsynchronizer.h"
#include "writingsynccontext.h"

#include <nyDraw/pointdata.h>

#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class BoardChangeQueues;
class BoardHistory;
class BuiltShapeQueue;
class CommandObserver;
class LivePeerChanges;
class CommandSender;
class DrawPanel;
class QJsonObject;
class LogicalShape;
class QTimer;
class WritingStore;

// The file ids the mini and the main board keep their shapes under.
inline const QString kMiniPanelFileId = QStringLiteral("MINIPANEL");
inline const QString kMainPanelFileId = QStringLiteral("MAINPANEL");

// Keeps one drawing panel in step with the peer's copy of the same board:
// what the local user draws, erases, brings back and changes leaves as live
// commands (module 16 for the main board, 17 for the mini board), and each
// finished shape is stored, sent again until the store takes it. The peer's
// commands reach the panel through the draw and history handlers the
// synchroniser attaches for its life; the panel applies them without raising
// its local signals, so nothing received is sent back. A board fetches the
// stored shapes of the file it shows once (parsed off the GUI thread, with
// the changes not stored yet laid over them, and what the peer changed live
// that no answer laid since showed the store holding left as the panel has
// it); a file fetched again is laid in place, so that the board never shows
// it emptied. When the store takes changes of the board that the peer may
// never have had live (kept by an earlier run, or left by a closed board),
// the peer is told to fetch the file again: at once when none of the board's
// own changes waits, else a few seconds later, since one of them may wait
// for long (its live command reached the peer, which keeps it over the
// answer). The peer answers a tell with a fetch of the file it names; such
// fetches come one at a time, each laid before the next is asked, and no
// closer together than a pace, however often the peer asks. When the peer
// goes, or this side's link, its strokes in progress settle until a whole
// answer asked after that shows whether the store holds them (a peer that
// comes back has the store asked, in the same pace); a lost link also ends
// what the peer's live changes stood over. The student's board catches up
// with the teacher's through the history commands (modules 64 and 65). GUI
// thread only, but for the parse jobs.
class WritingSynchronizer : public QObject, public DrawPanelSynchronizer
{
    Q_OBJECT
public:
    enum WritingType {
        MainPanel = 0,
        MiniPanel = 1,
    };
    // Shape ids one history ask is answered for at most (a page's shapes
    // fit well below it); the asking board asks for the rest again at the
    // next comparison.
    static constexpr int kMaxShapesAnsweredPerAsk = 2000;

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

    // The peer left or cannot be reached: its pointer goes and its strokes
    // in progress settle; each shows later only if the store holds it.
    void peerGone();
    // This side's link to the class is lost: as peerGone, and what the peer
    // changed live so far no longer stands over the store's answers: the
    // peer may have changed it again meanwhile.
    void linkLost();
    // The peer is back: the store is asked about what it left settled (the
    // file shown fetched again within the pace, another when shown again).
    void peerBack();

    // Whether the stored shapes of the file shown now have been fetched.
    bool isSynced();
    // Whether fetched shapes are still being built or laid onto the panel.
    bool isLayingBack() const;
    // In the recording room: the page shown now, from the panel's save folder, once.
    void loadLocal();

    // DrawPanelSynchronizer: the history commands.
    void responseCurrentStatus() override;
    void responseAllShapes() override;
    void compareDrawHistoryList(QString shapeIds) override;
    void receiveHistoreShape(QString shapeJson) override;
    void getDrawHistoryShapes(QString shapeIds) override;
    void responseFileId() override;
    void fetchStoredAgain(QString fileIds) override;

    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    // Fetches the stored shapes of the file shown now, unless they were fetched.
    void sync();
    // Fetches them again.
    void reSync();

signals:
    // The stored shapes of a file came and are being added.
    void sigSynced(QString fileId);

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
        ShapeIdList = 2,
        OneShape = 3,
        AskShapesById = 4,
        StoredChangesTold = 6,
    };

    void updatePageKey();
    int liveModule() const;
    int historyModule() const;
    QString ownUserId() const;
    QString roomId() const;
    bool isTeacher() const;
    bool isRecordingRoom() const;
    void sendNormalizedPointer(QPointF point);

    // The store requests, each skipped in the recording room and for an empty
    // file id; an add without a record is skipped too.
    void addWriting(const QString &fileId, const QString &pageNum, const QString &id, const QByteArray &content);
    void deleteWritings(const QString &fileId, const QString &pageNum, const QStringList &ids);
    void getAllWritings(const QString &fileId);
    bool mayStore(const QString &fileId) const;

    // Starts a fetch unless one runs (then it tries again later) or, for sync,
    // the file came already.
    void startFetch(bool onlyOnce);
    // askedAt: the peer's settles when the fetch was asked.
    void onGetAllWritings(const QString &fileId, int askedAt, bool isSuccess, int errCode, const QString &errString,
                          const BoardHistory &history);
    // Once no fetch is under way or laid back and the pace allows, answers
    // the peer's tells: the file told of is fetched again if the board shows
    // it, else fetched whole when the board shows it again.
    void fetchAgainWhenDue();
    // The page keys of the file whose shapes a fetch replaces; none for a picture.
    QStringList filePageIds(const QString &fileId) const;
    // The files of the board whose pages hold what the peer left settled.
    QSet<QString> settledFileIds() const;
    // The shapes the peer changes live, or left settled after askedAt, stay.
    void resetFilePages(const QString &fileId, int askedAt);
    // Parse jobs handed over their last shape: once their shapes are on the
    // panel, what they say of the store is taken in.
    void takeInParsedAnswers();
    // What the answers laid back say once every shape they built is on the
    // panel: the shapes the store no longer holds go, the peer's live changes
    // the store holds are no longer kept over later answers, and the fetches
    // end, so that the board's own changes taken meanwhile count as waiting
    // until then.
    void takeInLaidAnswers();
    // How the parse job lays what it builds: the first fetch of a file on
    // pages it has reset, with the changes still waiting laid over them; a
    // file fetched again in place, the local user's own shapes left as the
    // panel has them.
    struct LayingBack
    {
        bool inPlace = false;
        QString ownUserId;
        int askedAt = 0;
    };
    // The parse job: builds the reply's shapes in rect, but for those the
    // changes still waiting name, then (on reset pages) the shapes those
    // changes leave, and hands them to the GUI thread; laid in place, it then
    // has the shapes the store no longer holds taken off.
    void doGetAllWritings(const BoardHistory &history, QRectF rect, const WaitingShapes &waiting,
                          const LayingBack &laying, const QString &fileId);
    // Takes off the pages the shapes that an earlier answer held and the
    // store no longer holds (the local user's too: the peer may have erased
    // them while its live commands could not come), and those the peer left
    // settled that it lacks, but for those the peer changed live that the
    // store has not caught up with, and those a change of the board names
    // that still waits or was taken since the fetch was asked. Any other
    // shape no answer held yet stays: the peer may have drawn it live while
    // the store had not taken it yet.
    void dropShapesTheStoreLacks(const QString &fileId, QSet<QString> noLongerStored, const QStringList &pageIds);
    // Takes off the page shown the shapes the teacher's list of it lacks:
    // the teacher erased them, unheard here. None of this side's own shapes,
    // nor what the peer changed live or this side's changes on their way, goes.
    void takeOffWhatTheListLacks(const QStringList &listed);
    // What the peer changed live and this side's changes of the file on
    // their way to the store: neither an answer nor the peer's list need hold them yet.
    QSet<QString> liveOrOnTheirWay(const QString &fileId) const;
    // Takes off the page the shapes, named with their users, that gone picks. Returns how many went.
    int takeOff(const QString &pageId, const std::function<bool(const QString &shapeId, const QString &userId)> &gone);
    // The store took changes the peer may lack: it is told of their files at
    // once when none of the board's own changes waits, else a few seconds
    // later, in one command for all taken meanwhile.
    void noteTakenUnseenByPeer(const QString &fileId);
    void tellPeerWhenDue();
    void tellPeerOfStoredChanges();
    void sendDocumentAnswer(int action, const QJsonObject &answer);

    const WritingSyncContext m_context;
    const int m_writingType;
    DrawPanel *const m_drawPanel;

    std::atomic<bool> m_isDestroying {false};
    bool m_isSyncing = false;
    bool m_isDrawing = false;
    bool m_lastFetchWasSync = true;
    bool m_shapeListOwed = false; // asked for while a fetch was laid back
    QSet<QString> m_fetchAgainFileIds; // told of by the peer while shown, their fetch not started yet
    // Shown when the peer came back with shapes it left settled there, their fetch not started yet.
    QSet<QString> m_settledToAskFileIds;
    QElapsedTimer m_sinceFetchAgain; // since the last fetch the peer asked for started
    int m_parseJobsUnfinished = 0; // parse jobs that have not handed over their last shape
    // Answers whose parse job is done, in order, until their shapes are on the panel.
    struct LaidAnswer
    {
        QString fileId;
        QSet<QString> storedIds;
        bool whole = false;
        int askedAt = 0;
        bool inPlace = false;
    };
    QList<LaidAnswer> m_laidAnswers;
    // Answers the parse jobs have done with, on their way to the GUI thread.
    // Handed over under a lock of the standard library's, which
    // ThreadSanitizer sees, not only through Qt's event queue.
    std::mutex m_parsedMutex;
    QList<LaidAnswer> m_parsedAnswers; // guarded by m_parsedMutex
    QSet<QString> m_toTellFileIds; // files of changes taken that the peer is still to hear of
    QSet<QString> m_toldFileIds; // told: the queue forgets them when the board goes
    // By file: the ids of the shapes the last whole answer of its fetch held.
    QHash<QString, QSet<QString>> m_storedIds;
    QString m_fileId;
    QString m_pageId;
    QString m_pageNum;

    std::unique_ptr<CommandSender> m_commandSender;
    // Between the peer's handlers and the panel; null without a panel.
    std::unique_ptr<LivePeerChanges> m_peerChanges;
    std::unique_ptr<CommandObserver> m_drawHandler;
    std::unique_ptr<CommandObserver> m_historyHandler;
    // The context's, or a child of the synchroniser.
    WritingStore *m_store = nullptr;
    // The context's, or a child of the synchroniser.
    BoardChangeQueues *m_changeQueues = nullptr;
    // The board's adds and deletes on their way to the store, taken from
    // m_changeQueues; null in the recording room, which stores nothing.
    BoardChangeQueue *m_changes = nullptr;
    QStringList m_syncedFileIds;
    QStringList m_loadedPageIds;
    QStringList m_erasedShapeIds;
    QList<QFuture<void>> m_fetchFutures; // parse jobs that may still run
    // Shapes a parse job built, on their way to the panel in batches; a child.
    BuiltShapeQueue *m_builtShapes = nullptr;
    QTimer *m_deleteTimer = nullptr; // a child
    QTimer *m_fetchAgainTimer = nullptr; // a child; the pace of the fetches the peer asks for
    QTimer *m_tellTimer = nullptr; // a child; the peer is told when it fires, whatever still waits
};
