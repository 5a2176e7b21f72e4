// The board synchroniser's store: each finished shape kept, erased ones
// removed, and the stored shapes of the file shown fetched once and built off
// the GUI thread.
#include "writingsynchronizer.h"

#include "boardcounters.h"
#include "boardhistory.h"
#include "builtshapequeue.h"
#include "livepeerchanges.h"
#include "log/logexcerpt.h"
#include "log/tavrolog.h"
#include "session/sessioninfo.h"
#include "tavrodocmanager.h"
#include "writingstore.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>

#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

namespace {

constexpr int kFetchRetries = 5;

// Whether a page key is one of the file's: the file id and a page number.
bool isPageOf(const QString &pageId, const QString &fileId)
{
    if (pageId.size() <= fileId.size() || !pageId.startsWith(fileId))
        return false;
    return std::all_of(pageId.cbegin() + fileId.size(), pageId.cend(), [](QChar c) { return c.isDigit(); });
}

} // namespace

bool WritingSynchronizer::mayStore(const QString &fileId) const
{
    if (isRecordingRoom() || !m_store || !m_changes)
        return false;
    if (fileId.isEmpty()) {
        TLOG_ERROR(QStringLiteral("fileId is empty"));
        return false;
    }
    return true;
}

void WritingSynchronizer::addWriting(const QString &fileId, const QString &pageNum, const QString &id,
                                     const QByteArray &content)
{
    if (!mayStore(fileId))
        return;
    // Stored, an empty record would stop every later fetch of the file at it.
    if (content.isEmpty()) {
        TLOG_ERROR(QStringLiteral("no record of shapeId=%1, not stored").arg(id));
        return;
    }
    const QString type = QString::number(m_writingType);
    m_changes->add(roomId(), type, fileId, pageNum, id, content);
    TLOG_DEBUG(QStringLiteral("roomId=%1, type=%2, fileId=%3, pageNum=%4, shapeId=%5")
                   .arg(roomId(), type, fileId, pageNum, id));
}

void WritingSynchronizer::deleteWritings(const QString &fileId, const QString &pageNum, const QStringList &ids)
{
    if (!mayStore(fileId))
        return;
    const QString type = QString::number(m_writingType);
    m_changes->remove(roomId(), type, fileId, pageNum, ids);
    TLOG_KEY(QStringLiteral("roomId=%1, type=%2, fileId=%3, pageNum=%4, shapeIds=%5")
                 .arg(roomId(), type, fileId, pageNum, logList(ids)));
}

void WritingSynchronizer::getAllWritings(const QString &fileId)
{
    if (!mayStore(fileId))
        return;
    const QString type = QString::number(m_writingType);
    QPointer<WritingSynchronizer> self(this);
    m_changes->fetchStarted(this);
    const int askedAt = m_peerChanges ? m_peerChanges->settles() : 0;
    m_store->getAllWritings(
        roomId(), type, fileId,
        [self, fileId, askedAt](bool isSuccess, int errCode, const QString &errString, const BoardHistory &history) {
            if (self)
                self->onGetAllWritings(fileId, askedAt, isSuccess, errCode, errString, history);
        });
    TLOG_KEY(QStringLiteral("roomId=%1, type=%2, fileId=%3").arg(roomId(), type, fileId));
}

bool WritingSynchronizer::isSynced()
{
    updatePageKey();
    return m_syncedFileIds.contains(m_fileId);
}

void WritingSynchronizer::sync()
{
    TLOG_KEY(QStringLiteral("Access"));
    startFetch(true);
}

void WritingSynchronizer::reSync()
{
    TLOG_KEY(QStringLiteral("Access"));
    startFetch(false);
}

void WritingSynchronizer::startFetch(bool onlyOnce)
{
    // Nothing is stored in the recording room: no fetch, and none marked running.
    if (isRecordingRoom())
        return;
    if (m_isSyncing) {
        QTimer::singleShot(m_context.fetchRetryMs, this,
                           onlyOnce ? &WritingSynchronizer::sync : &WritingSynchronizer::reSync);
        return;
    }
    updatePageKey();
    if (onlyOnce && m_syncedFileIds.contains(m_fileId))
        return;
    m_isSyncing = true;
    m_lastFetchWasSync = onlyOnce;
    getAllWritings(m_fileId);
}

void WritingSynchronizer::onGetAllWritings(const QString &fileId, int askedAt, bool isSuccess, int errCode,
                                           const QString &errString, const BoardHistory &history)
{
    // What waits (and what was taken while the fetch ran, which its answer
    // may lack) is laid over the fetched shapes: nothing drawn goes away.
    const WaitingShapes waiting = m_changes->waitingShapes(fileId);
    if (!isSuccess) {
        m_changes->fetchEnded(this);
        m_isSyncing = false;
        // A few at once, shared by every board: then a new call has to ask again.
        if (m_context.counters && m_context.counters->fetchRetryCount < kFetchRetries) {
            ++m_context.counters->fetchRetryCount;
            startFetch(m_lastFetchWasSync);
        }
        TLOG_ERROR(QStringLiteral("Error, errCode=%1, errStr=%2, data=%3")
                       .arg(errCode)
                       .arg(errString, logExcerpt(QString::fromUtf8(history.body()), 500)));
        fetchAgainWhenDue();
        return;
    }
    TLOG_KEY(QStringLiteral("isSuccess=1"));
    if (m_context.counters)
        m_context.counters->fetchRetryCount = 0;
    // The board may show another document by now: the answer names the one fetched.
    const QString fetched = fileId.isEmpty() ? m_fileId : fileId;
    // A file the board shows already is laid in place: emptied and filled
    // again it would blink, and a board laid in pieces shows it half empty.
    LayingBack laying;
    laying.inPlace = m_syncedFileIds.contains(fetched);
    laying.askedAt = askedAt;
    if (laying.inPlace) {
        laying.ownUserId = ownUserId();
    } else {
        // The stored shapes take the place of what the panel holds.
        resetFilePages(fileId, askedAt);
    }
    // The page rectangle as it is now, read here: the job must not read the panel.
    const QRectF rect = m_drawPanel ? m_drawPanel->getNormalizeCoordinate() : QRectF();
    m_fetchFutures.erase(std::remove_if(m_fetchFutures.begin(), m_fetchFutures.end(),
                                        [](const QFuture<void> &job) { return job.isFinished(); }),
                         m_fetchFutures.end());
    ++m_parseJobsUnfinished;
    m_fetchFutures << QtConcurrent::run(QThreadPool::globalInstance(), [this, history, rect, waiting, laying, fetched] {
        doGetAllWritings(history, rect, waiting, laying, fetched);
    });
    if (!m_syncedFileIds.contains(fetched))
        m_syncedFileIds << fetched;
    m_isSyncing = false;
    emit sigSynced(fetched);
}

void WritingSynchronizer::fetchAgainWhenDue()
{
    // What the peer left settled there may have been decided by an answer
    // laid since it came back (a restore's fetch, say).
    if (!m_settledToAskFileIds.isEmpty())
        m_settledToAskFileIds.intersect(settledFileIds());
    if ((m_fetchAgainFileIds.isEmpty() && m_settledToAskFileIds.isEmpty()) || m_isSyncing || isLayingBack()
        || m_fetchAgainTimer->isActive())
        return;
    const qint64 waitMs = m_sinceFetchAgain.isValid() ? m_context.fetchAgainPaceMs - m_sinceFetchAgain.elapsed() : 0;
    if (waitMs > 0) {
        m_fetchAgainTimer->start(int(waitMs));
        return;
    }
    updatePageKey();
    const QSet<QString> told = std::exchange(m_fetchAgainFileIds, {}) + std::exchange(m_settledToAskFileIds, {});
    // The board turned to another file meanwhile: the told one is fetched
    // whole when the board shows it again, as a file told of while not shown.
    for (const QString &fileId : told) {
        if (fileId != m_fileId && m_syncedFileIds.removeAll(fileId) > 0)
            TLOG_KEY(QStringLiteral("fileId=%1 is fetched again when the board shows it").arg(fileId));
    }
    if (!told.contains(m_fileId))
        return;
    m_sinceFetchAgain.start();
    startFetch(false);
}

QStringList WritingSynchronizer::filePageIds(const QString &fileId) const
{
    const QString activeDoc = m_context.documents ? m_context.documents->activeDocFileId() : QString();
    const int count
        = fileId == kMiniPanelFileId ? 1 : (m_context.documents ? m_context.documents->activePageCount() : -1);
    // A picture's board keeps what it shows.
    if (count <= 0 || (fileId != kMainPanelFileId && fileId != kMiniPanelFileId && fileId != activeDoc))
        return {};
    QStringList pageIds;
    for (int page = 0; page < count; ++page)
        pageIds << QStringLiteral("%1%2").arg(fileId).arg(page);
    return pageIds;
}

QSet<QString> WritingSynchronizer::settledFileIds() const
{
    QSet<QString> fileIds;
    if (!m_peerChanges)
        return fileIds;
    const QStringList known = m_syncedFileIds + QStringList {m_fileId};
    for (const QString &pageId : m_peerChanges->settledPageIds()) {
        // The longest: a file id may end in digits.
        QString file;
        for (const QString &fileId : known) {
            if (fileId.size() > file.size() && isPageOf(pageId, fileId))
                file = fileId;
        }
        if (!file.isEmpty())
            fileIds.insert(file);
    }
    return fileIds;
}

void WritingSynchronizer::resetFilePages(const QString &fileId, int askedAt)
{
    if (!m_drawPanel)
        return;
    const QStringList pageIds = filePageIds(fileId);
    if (pageIds.isEmpty())
        return;
    const QSet<QString> live = m_peerChanges->shapeIds();
    if (!live.isEmpty())
        TLOG_INFO(QStringLiteral("shapes the peer changed live since the fetch was asked=%1").arg(live.size()));
    // Settled since the fetch was asked: its answer may predate them.
    const QSet<QString> kept = live + m_peerChanges->settledAfter(askedAt);
    for (const QString &pageId : pageIds)
        m_drawPanel->resetKeeping(pageId, kept);
}

void WritingSynchronizer::dropShapesTheStoreLacks(const QString &fileId, QSet<QString> noLongerStored,
                                                  const QStringList &pageIds)
{
    if (!m_drawPanel || noLongerStored.isEmpty())
        return;
    noLongerStored.subtract(liveOrOnTheirWay(fileId));
    int dropped = 0;
    for (const QString &pageId : pageIds)
        dropped += takeOff(pageId,
                           [&](const QString &shapeId, const QString &) { return noLongerStored.contains(shapeId); });
    if (dropped > 0)
        TLOG_INFO(QStringLiteral("shapes the store no longer holds taken off=%1").arg(dropped));
}

QSet<QString> WritingSynchronizer::liveOrOnTheirWay(const QString &fileId) const
{
    QSet<QString> ids = m_peerChanges->shapeIds();
    if (m_changes)
        ids.unite(m_changes->waitingShapes(fileId).ids);
    return ids;
}

int WritingSynchronizer::takeOff(const QString &pageId,
                                 const std::function<bool(const QString &, const QString &)> &gone)
{
    QStringList ids;
    const QHash<QString, QString> users = m_drawPanel->shapeUsers(pageId);
    for (auto shape = users.cbegin(); shape != users.cend(); ++shape) {
        if (gone(shape.key(), shape.value()))
            ids << shape.key();
    }
    if (!ids.isEmpty())
        m_drawPanel->onShapeErased(QString(), pageId, ids);
    return ids.size();
}

bool WritingSynchronizer::isLayingBack() const
{
    return m_parseJobsUnfinished > 0 || m_builtShapes->pendingCount() > 0;
}

void WritingSynchronizer::doGetAllWritings(const BoardHistory &history, QRectF rect, const WaitingShapes &waiting,
                                           const LayingBack &laying, const QString &fileId)
{
    int built = 0;
    bool whole = true;
    QSet<QString> storedIds;
    history.forEachRecord([&](const QString &record) {
        if (m_isDestroying) {
            whole = false;
            return false;
        }
        std::unique_ptr<LogicalShape> shape(ShapeDataConverter::fromJson(record, rect));
        if (!shape) {
            // The rest of the file is dropped; what came before stays.
            TLOG_ERROR(QStringLiteral("shape is nullptr"));
            whole = false;
            return false;
        }
        storedIds.insert(shape->id());
        const bool ownLaidInPlace = laying.inPlace && shape->userId() == laying.ownUserId;
        if (!waiting.ids.contains(shape->id()) && !ownLaidInPlace) {
            m_builtShapes->push(std::move(shape));
            ++built;
        } else {
            m_builtShapes->dispose(std::move(shape));
        }
        return true;
    });
    int laidOver = 0;
    if (!laying.inPlace) {
        for (const auto &[id, record] : waiting.records) {
            if (m_isDestroying)
                return;
            std::unique_ptr<LogicalShape> shape(ShapeDataConverter::fromJson(QString::fromUtf8(record), rect));
            if (shape) {
                m_builtShapes->push(std::move(shape));
                ++laidOver;
            }
        }
    }
    // One line per fetch, whatever the size of the board.
    TLOG_INFO(QStringLiteral("shapes built=%1").arg(built)
              + (laidOver > 0 ? QStringLiteral(", not stored yet=%1").arg(laidOver) : QString()));
    if (m_isDestroying)
        return;
    {
        std::lock_guard<std::mutex> lock(m_parsedMutex);
        m_parsedAnswers.append({fileId, storedIds, whole, laying.askedAt, laying.inPlace});
    }
    QMetaObject::invokeMethod(this, &WritingSynchronizer::takeInParsedAnswers, Qt::QueuedConnection);
}

void WritingSynchronizer::takeInParsedAnswers()
{
    QList<LaidAnswer> parsed;
    {
        std::lock_guard<std::mutex> lock(m_parsedMutex);
        parsed.swap(m_parsedAnswers);
    }
    m_parseJobsUnfinished -= parsed.size();
    m_laidAnswers += parsed;
    takeInLaidAnswers();
}

void WritingSynchronizer::takeInLaidAnswers()
{
    if (isLayingBack())
        return;
    for (const LaidAnswer &answer : std::exchange(m_laidAnswers, {})) {
        // Only a whole answer says what the store holds, and so what it no
        // longer holds of what an earlier answer held.
        if (answer.whole) {
            const QSet<QString> heldBefore = m_storedIds.value(answer.fileId);
            QSet<QString> lacking = answer.inPlace ? heldBefore - answer.storedIds : QSet<QString>();
            QStringList pageIds = filePageIds(answer.fileId);
            if (m_peerChanges) {
                const QHash<QString, QStringList> settledLacking = m_peerChanges->decideSettled(
                    [&](const QString &pageId) { return isPageOf(pageId, answer.fileId); }, answer.askedAt,
                    answer.storedIds);
                for (auto page = settledLacking.cbegin(); page != settledLacking.cend(); ++page) {
                    lacking.unite(QSet<QString>(page->begin(), page->end()));
                    if (!pageIds.contains(page.key()))
                        pageIds << page.key();
                }
            }
            dropShapesTheStoreLacks(answer.fileId, lacking, pageIds);
            if (m_peerChanges)
                m_peerChanges->forgetWhatTheStoreHolds(heldBefore, answer.storedIds);
            m_storedIds.insert(answer.fileId, answer.storedIds);
        }
        if (m_changes)
            m_changes->fetchEnded(this);
    }
    fetchAgainWhenDue();
}

void WritingSynchronizer::peerGone()
{
    if (m_peerChanges)
        m_peerChanges->peerGone();
}

void WritingSynchronizer::linkLost()
{
    if (m_peerChanges)
        m_peerChanges->linkLost();
}

void WritingSynchronizer::peerBack()
{
    if (isRecordingRoom())
        return;
    updatePageKey();
    QStringList asked;
    for (const QString &fileId : settledFileIds()) {
        if (fileId != m_fileId)
            m_syncedFileIds.removeAll(fileId); // fetched whole when the board shows it again
        else if (m_settledToAskFileIds.contains(fileId))
            continue;
        else
            m_settledToAskFileIds.insert(fileId);
        asked << fileId;
    }
    // Only what a return changes is logged: a peer may come and go again and again.
    if (asked.isEmpty())
        return;
    TLOG_KEY(QStringLiteral("the peer is back; the store is asked about what it left: %1")
                 .arg(asked.join(QLatin1Char(','))));
    fetchAgainWhenDue();
}

void WritingSynchronizer::loadLocal()
{
    updatePageKey();
    if (m_loadedPageIds.contains(m_pageId) || !m_drawPanel)
        return;
    m_drawPanel->loadPage(m_pageId);
    m_loadedPageIds << m_pageId;
    TLOG_INFO(QStringLiteral("_pageId=%1").arg(m_pageId));
}
