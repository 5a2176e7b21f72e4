// The board synchroniser's life, its page key and the live commands the local
// user's drawing produces.
#include "writingsynchronizer.h"

#include "boardchangequeue.h"
#include "boardchangequeues.h"
#include "boardcounters.h"
#include "boardsavenote.h"
#include "boardserviceclient.h"
#include "builtshapequeue.h"
#include "commandsender.h"
#include "commandsubject.h"
#include "handlerdrawhistory.h"
#include "handlerdrawpanel.h"
#include "livepeerchanges.h"
#include "log/tavrolog.h"
#include "session/sessioninfo.h"
#include "shapecontroller.h"
#include "tavrodocmanager.h"
#include "writingstore.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>

#include <QDebug>
#include <QHoverEvent>
#include <QTimer>

namespace {

const QString kPicturePanelPrefix = QStringLiteral("PicturePanel");
// How long the peer may wait to hear of changes the store took while some of
// the board's own still wait: one of those may be refused for long.
constexpr int kTellWhileWaitingMs = 3000;

const SessionData *sessionData(const WritingSyncContext &context)
{
    return context.session ? context.session->data() : nullptr;
}

} // namespace

WritingSynchronizer::WritingSynchronizer(DrawPanel *panel, int writingType, QObject *parent)
    : WritingSynchronizer(panel, writingType, parent, WritingSyncContext::processWide())
{ }

WritingSynchronizer::WritingSynchronizer(DrawPanel *panel, int writingType, QObject *parent,
                                         const WritingSyncContext &context)
    : QObject(parent)
    , m_context(context)
    , m_writingType(writingType == MiniPanel ? MiniPanel : MainPanel)
    , m_drawPanel(panel)
{
    TLOG_KEY(QStringLiteral("writingType=%1").arg(m_writingType));
    m_commandSender = std::make_unique<CommandSender>(m_context.session,
                                                      m_context.subject ? m_context.subject->adapter() : nullptr);
    m_deleteTimer = new QTimer(this);
    m_fetchAgainTimer = new QTimer(this);
    m_fetchAgainTimer->setSingleShot(true);
    connect(m_fetchAgainTimer, &QTimer::timeout, this, &WritingSynchronizer::fetchAgainWhenDue);
    m_tellTimer = new QTimer(this);
    m_tellTimer->setSingleShot(true);
    connect(m_tellTimer, &QTimer::timeout, this, &WritingSynchronizer::tellPeerOfStoredChanges);
    // Half a frame per batch: the board stays responsive while a large file's shapes come in.
    m_builtShapes = new BuiltShapeQueue(
        [this](std::unique_ptr<LogicalShape> shape) {
            if (m_drawPanel && !m_peerChanges->overrides(*shape)) {
                const QString userId = shape->userId();
                m_drawPanel->onShapeAdded(userId, shape.release(), true);
            }
        },
        8, this);
    connect(m_builtShapes, &BuiltShapeQueue::sigEmptied, this, &WritingSynchronizer::takeInLaidAnswers);
    m_store = m_context.store;
    if (!m_store)
        m_store = new BoardServiceClient(this);
    m_changeQueues = m_context.changeQueues;
    if (!m_changeQueues)
        m_changeQueues = new BoardChangeQueues(m_context.store, BoardChangeQueue::Limits(), {}, this);
    if (!isRecordingRoom()) {
        // The board's changes that still wait from an earlier visit are taken up with its queue.
        m_changes = m_changeQueues->use(ownUserId(), roomId(), m_writingType, this);
        if (m_drawPanel) {
            auto *saveNote = new BoardSaveNote(m_drawPanel, m_context.saveNote, this);
            connect(m_changes, &BoardChangeQueue::sigWaitingLong, saveNote, &BoardSaveNote::setWaiting);
            connect(m_changes, &BoardChangeQueue::sigDropped, saveNote, &BoardSaveNote::tellDropped);
        }
        connect(m_changes, &BoardChangeQueue::sigTakenUnseenByPeer, this, &WritingSynchronizer::noteTakenUnseenByPeer);
        connect(m_changes, &BoardChangeQueue::sigWaitingCountChanged, this, [this](int waiting) {
            if (waiting == 0)
                tellPeerOfStoredChanges();
        });
        // Taken before this board opened (by this run or one before it), with
        // nobody to tell: told in one command.
        for (const QString &fileId : m_changeQueues->peerToTellFileIds(m_changes))
            m_toTellFileIds.insert(fileId);
        tellPeerWhenDue();
    }

    if (m_drawPanel)
        m_peerChanges = std::make_unique<LivePeerChanges>(m_drawPanel);
    if (m_writingType == MainPanel) {
        m_drawHandler
            = std::make_unique<HandlerDrawPanel>(m_peerChanges.get(), m_context.session, m_context.peerPermission);
        m_historyHandler = std::make_unique<HandlerDrawHistory>(this);
    } else {
        m_drawHandler
            = std::make_unique<HandlerDrawPanelMini>(m_peerChanges.get(), m_context.session, m_context.peerPermission);
        m_historyHandler = std::make_unique<HandlerDrawHistoryMini>(this);
    }
    // The board's permissions judge the peer's changes by the shapes on this panel.
    if (auto *controller = dynamic_cast<ShapeController *>(m_context.peerPermission))
        controller->setDrawPanel(m_drawPanel);
    if (m_context.subject) {
        m_context.subject->attach(m_drawHandler.get());
        m_context.subject->attach(m_historyHandler.get());
    }

    if (m_drawPanel) {
        connect(m_drawPanel, &DrawPanel::onLocalDrawingStarted, this, &WritingSynchronizer::onDrawPanelDrawingStarted);
        connect(m_drawPanel, &DrawPanel::onLocalDrawingMoving, this, &WritingSynchronizer::onDrawPanelDrawingMoving);
        connect(m_drawPanel, &DrawPanel::onLocalDrawingEnd, this, &WritingSynchronizer::onDrawPanelDrawingEnd);
        connect(m_drawPanel, &DrawPanel::onLocalShapeErased, this, &WritingSynchronizer::onDrawPanelShapeErased);
        connect(m_drawPanel, &DrawPanel::onLocalShapeReverted, this, &WritingSynchronizer::onDrawPanelShapeReverted);
        connect(m_drawPanel, &DrawPanel::onLocalShapePropertyChanged, this,
                &WritingSynchronizer::onDrawPanelShapePropertyChanged);
        connect(m_drawPanel, &DrawPanel::onLocalShapePropertyChangeEnd, this,
                &WritingSynchronizer::onDrawPanelShapePropertyChangeEnd);
        connect(m_drawPanel, &DrawPanel::onLocalShapeIncomplete, this,
                &WritingSynchronizer::onDrawPanelShapeIncomplete);
        // Only the teacher's pointer travels.
        if (isTeacher())
            m_drawPanel->installEventFilter(this);
    }
    connect(m_deleteTimer, &QTimer::timeout, this, &WritingSynchronizer::onDelayedDelete);
}

WritingSynchronizer::~WritingSynchronizer()
{
    TLOG_KEY(QStringLiteral("Access"));
    m_isDestroying = true;
    // Every parse job still running, not only the latest: a job not started
    // yet never runs, a running one stops at its next record.
    for (QFuture<void> &job : m_fetchFutures) {
        job.cancel();
        job.waitForFinished();
    }
    // Erases not reported yet are dropped: the store would hear nothing of a
    // late report, so the peer is not told either.
    m_deleteTimer->blockSignals(true);
    m_deleteTimer->stop();
    delete m_deleteTimer;
    m_deleteTimer = nullptr;
    if (m_context.subject)
        m_context.subject->detach(m_drawHandler.get());
    m_drawHandler.reset();
    if (m_context.subject)
        m_context.subject->detach(m_historyHandler.get());
    m_historyHandler.reset();
    m_commandSender.reset();
    if (m_changes) {
        // The peer had the board's whole life to hear of them; a client that
        // ends without closing the board tells it again at its next start.
        m_changeQueues->peerTold(m_changes, QStringList(m_toldFileIds.begin(), m_toldFileIds.end()));
        // What the board service has not taken yet is sent on without the board.
        m_changeQueues->letGo(m_changes, this);
    }
}

// Who and where.

QString WritingSynchronizer::ownUserId() const
{
    const SessionData *data = sessionData(m_context);
    return data ? data->userId : QString();
}

QString WritingSynchronizer::roomId() const
{
    const SessionData *data = sessionData(m_context);
    return data ? data->roomId : QString();
}

bool WritingSynchronizer::isTeacher() const
{
    const SessionData *data = sessionData(m_context);
    return data && data->isTeacher();
}

bool WritingSynchronizer::isRecordingRoom() const
{
    const SessionData *data = sessionData(m_context);
    return data && data->mode == RecordingRoom;
}

int WritingSynchronizer::liveModule() const
{
    return m_writingType == MiniPanel ? ModuleDrawPanelMini : ModuleDrawPanel;
}

int WritingSynchronizer::historyModule() const
{
    return m_writingType == MiniPanel ? ModuleDrawHistoryMini : ModuleDrawHistory;
}

void WritingSynchronizer::updatePageKey()
{
    if (m_writingType == MiniPanel) {
        m_fileId = kMiniPanelFileId;
        m_pageNum = QStringLiteral("0");
    } else {
        const QString pictureId = m_context.session ? m_context.session->pictureId() : QString();
        if (!pictureId.isEmpty()) {
            m_fileId = kPicturePanelPrefix + pictureId;
            m_pageNum = QStringLiteral("0");
        } else {
            m_fileId = m_context.documents ? m_context.documents->convertedDocFileId() : QString();
            if (m_fileId.isEmpty())
                m_fileId = kMainPanelFileId;
            m_pageNum = QString::number(m_context.documents ? m_context.documents->activePage() : -1);
        }
    }
    m_pageId = m_fileId + m_pageNum;
}

void WritingSynchronizer::setPage()
{
    updatePageKey();
    if (m_drawPanel)
        m_drawPanel->setPage(m_pageId);
    TLOG_KEY(QStringLiteral("_pageId=%1").arg(m_pageId));
}

// Live commands.

void WritingSynchronizer::onDrawPanelDrawingStarted(LogicalShape *shape, PointData point)
{
    // A stroke's lines are debug lines: the log must not grow with the board.
    TLOG_DEBUG(QStringLiteral("pageId=%1, id=%2").arg(shape->pageId(), shape->id()));
    m_commandSender->send(liveModule(), DrawingStarted, ShapeDataConverter::toDrawingStartArg(shape, point));
}

void WritingSynchronizer::onDrawPanelDrawingMoving(LogicalShape *shape, PointData point)
{
    m_isDrawing = true;
    m_commandSender->send(liveModule(), DrawingMoved, ShapeDataConverter::toDrawingMoveArg(shape, point));
}

void WritingSynchronizer::onDrawPanelDrawingEnd(LogicalShape *shape, PointData point)
{
    TLOG_DEBUG(QStringLiteral("pageId=%1, id=%2").arg(shape->pageId(), shape->id()));
    const QByteArray record = m_drawPanel->shapeNormalizedDataById(shape->id(), shape->pageId());
    m_isDrawing = false;
    updatePageKey();
    // Stored before the peer hears of the end, so that a peer that asks the
    // store for the page at once finds the shape.
    addWriting(m_fileId, m_pageNum, shape->id(), record);
    m_commandSender->send(liveModule(), DrawingEnded, ShapeDataConverter::toDrawingEndArg(shape, point));
}

void WritingSynchronizer::onDrawPanelShapeErased(QStringList &shapeIds)
{
    m_erasedShapeIds << shapeIds;
    m_deleteTimer->start(m_context.eraseBatchMs);
}

void WritingSynchronizer::onDelayedDelete()
{
    m_deleteTimer->stop();
    const QString userId = ownUserId();
    updatePageKey();
    deleteWritings(m_fileId, m_pageNum, m_erasedShapeIds);
    m_commandSender->send(liveModule(), ShapesErased,
                          ShapeDataConverter::toShapeOperateArt(userId, m_pageId, m_erasedShapeIds));
    m_erasedShapeIds.clear();
}

void WritingSynchronizer::onDrawPanelShapeReverted(QStringList &shapeIds)
{
    // An erase still in its batch is taken back from it: neither the store
    // nor the peer has heard of it, so there is nothing to bring back there.
    QStringList restored;
    for (const QString &id : qAsConst(shapeIds)) {
        if (m_erasedShapeIds.removeAll(id) == 0)
            restored << id;
    }
    if (m_erasedShapeIds.isEmpty())
        m_deleteTimer->stop();
    if (restored.isEmpty())
        return;
    updatePageKey();
    for (const QString &id : qAsConst(restored))
        addWriting(m_fileId, m_pageNum, id, m_drawPanel->shapeNormalizedDataById(id, m_pageId));
    m_commandSender->send(liveModule(), ShapesRestored,
                          ShapeDataConverter::toShapeOperateArt(ownUserId(), m_pageId, restored));
}

void WritingSynchronizer::onDrawPanelShapePropertyChanged(QString value)
{
    m_commandSender->send(liveModule(), PropertyChanged, value);
}

void WritingSynchronizer::onDrawPanelShapePropertyChangeEnd(QList<LogicalShape *> shapes)
{
    updatePageKey();
    for (LogicalShape *shape : qAsConst(shapes)) {
        if (!shape)
            continue;
        TLOG_DEBUG(QStringLiteral("pageId=%1, id=%2").arg(shape->pageId(), shape->id()));
        addWriting(m_fileId, m_pageNum, shape->id(),
                   m_drawPanel->shapeNormalizedDataById(shape->id(), shape->pageId()));
    }
}

void WritingSynchronizer::onDrawPanelShapeIncomplete(QString pageId, QString shapeId)
{
    qDebug() << "incomplete shape" << pageId << shapeId;
    // Every point of a stroke the page lacks says so.
    TLOG_DEBUG(QStringLiteral("pageId:%1, shapeId:%2").arg(pageId, shapeId));
    // The student asks the teacher, once the board's stored content is here.
    if (isTeacher())
        return;
    updatePageKey();
    if (!m_syncedFileIds.contains(m_fileId))
        return;
    m_commandSender->send(historyModule(), AskShapesById, shapeId);
}

// Changes the peer may lack.

void WritingSynchronizer::noteTakenUnseenByPeer(const QString &fileId)
{
    m_toTellFileIds.insert(fileId);
    tellPeerWhenDue();
}

void WritingSynchronizer::tellPeerWhenDue()
{
    if (m_toTellFileIds.isEmpty())
        return;
    if (m_changes->waitingCount() == 0)
        tellPeerOfStoredChanges();
    else if (!m_tellTimer->isActive())
        m_tellTimer->start(kTellWhileWaitingMs);
}

void WritingSynchronizer::tellPeerOfStoredChanges()
{
    m_tellTimer->stop();
    if (m_toTellFileIds.isEmpty())
        return;
    QStringList fileIds(m_toTellFileIds.begin(), m_toTellFileIds.end());
    m_toldFileIds.unite(m_toTellFileIds);
    m_toTellFileIds.clear();
    fileIds.sort();
    TLOG_KEY(QStringLiteral("the store took board changes the peer may lack; it is told to fetch again: %1")
                 .arg(fileIds.join(QLatin1Char(','))));
    m_commandSender->send(historyModule(), StoredChangesTold, fileIds.join(QLatin1Char(',')));
}

// The teacher's pointer.

void WritingSynchronizer::sendNormalizedPointer(QPointF point)
{
    const QWidget *viewport = m_drawPanel->viewport();
    ShapeDataConverter::normalizeMapTo(point, QRectF(0, 0, viewport->width(), viewport->height()));
    m_commandSender->send(
        liveModule(), PointerMoved,
        QStringLiteral("%1,%2").arg(QString::number(point.x(), 'g', 6), QString::number(point.y(), 'g', 6)));
}

void WritingSynchronizer::sendPointerPosition(QPointF point)
{
    if (!m_drawPanel || !m_commandSender)
        return;
    sendNormalizedPointer(point);
}

void WritingSynchronizer::removePointer()
{
    if (m_commandSender)
        m_commandSender->send(liveModule(), PointerRemoved, QString());
}

bool WritingSynchronizer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_drawPanel && event->type() == QEvent::HoverMove && m_context.counters
        && m_context.counters->admitHoverMove()) {
        const DrawingPenStatus tool = m_drawPanel->penStatus();
        const bool quietTool = tool == DrawingPenStatus(ShapeTypePressureLines) || tool == PenStatusEraser
            || tool == DrawingPenStatus(ShapeTypeText);
        if (!m_isDrawing && !quietTool)
            sendNormalizedPointer(static_cast<QHoverEvent *>(event)->posF());
    }
    return QObject::eventFilter(watched, event);
}
