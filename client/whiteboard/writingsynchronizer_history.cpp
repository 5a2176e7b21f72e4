// The history commands by which the student's board catches up with the
// teacher's (modules 64 and 65), and the teacher's document status answers.
#include "writingsynchronizer.h"

#include "commandobserver.h"
#include "commandsender.h"
#include "livepeerchanges.h"
#include "log/logexcerpt.h"
#include "log/tavrolog.h"
#include "peerpermission.h"
#include "session/sessioninfo.h"
#include "tavrodocmanager.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

// Document commands the teacher's main board answers with.
enum DocumentAnswer {
    FileIdAnswer = 1,
    BoardStatusAnswer = 25,
};

// How often a list owed while a fetch is laid back looks whether it is in.
constexpr int kLayingBackPollMs = 50;

} // namespace

void WritingSynchronizer::sendDocumentAnswer(int action, const QJsonObject &answer)
{
    const QString text = QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Indented));
    TLOG_INFO(text);
    m_commandSender->send(ModuleDocument, action, text);
}

void WritingSynchronizer::responseCurrentStatus()
{
    if (!isTeacher() || m_writingType != MainPanel) {
        TLOG_KEY(QStringLiteral("writingType=%1").arg(m_writingType));
        return;
    }
    TLOG_KEY(QStringLiteral("Access"));
    updatePageKey();
    if (m_fileId.isEmpty())
        return;
    sendDocumentAnswer(BoardStatusAnswer,
                       QJsonObject {{QStringLiteral("fileId"), m_fileId},
                                    {QStringLiteral("currentPage"), m_pageNum.toInt()},
                                    {QStringLiteral("teacherId"), ownUserId()}});
}

void WritingSynchronizer::responseAllShapes()
{
    const bool synced = isSynced();
    if (!isTeacher() || !synced) {
        TLOG_KEY(QStringLiteral("fileId=%1, isSynced=%2").arg(m_fileId).arg(int(synced)));
        return;
    }
    // A fetch has replaced the page and its shapes are still on their way
    // in: a list of the page caught half empty would empty the student's.
    if (isLayingBack()) {
        if (!std::exchange(m_shapeListOwed, true)) {
            QTimer::singleShot(kLayingBackPollMs, this, [this] {
                m_shapeListOwed = false;
                responseAllShapes();
            });
        }
        return;
    }
    updatePageKey();
    const QStringList ids = m_drawPanel ? m_drawPanel->getShapeIds() : QStringList();
    const QString payload = ids.isEmpty() ? m_pageId : m_pageId + QLatin1Char(',') + ids.join(QLatin1Char(','));
    if (ids.isEmpty())
        TLOG_KEY(QStringLiteral("send _pageId=%1").arg(m_pageId));
    else
        TLOG_KEY(QStringLiteral("send _pageId=%1, shapeIds=%2").arg(m_pageId, logList(ids)));
    m_commandSender->send(historyModule(), ShapeIdList, payload);
}

void WritingSynchronizer::compareDrawHistoryList(QString shapeIds)
{
    QStringList ids = shapeIds.split(QLatin1Char(','));
    TLOG_KEY(QStringLiteral("drawList=%1").arg(logList(ids)));
    // Only the teacher's list is the reference: a list reaching the teacher
    // could empty the teacher's page.
    if (isTeacher() || !m_drawPanel)
        return;
    updatePageKey();
    const QString peerPageId = ids.takeFirst();
    if (peerPageId != m_pageId) {
        TLOG_KEY(QStringLiteral("not same page, _pageId=%1").arg(m_pageId));
        return;
    }
    // The first list since this side's link was lost tells what the teacher
    // erased unheard; an empty list, whenever it comes, that the teacher's page is empty.
    const bool firstSinceTheLoss = m_peerChanges->firstListSinceTheLoss(m_pageId);
    if (ids.isEmpty() || firstSinceTheLoss)
        takeOffWhatTheListLacks(ids);
    if (ids.isEmpty())
        return;
    const QStringList missed = m_drawPanel->getMissedShapeIds(ids.join(QLatin1Char(',')));
    if (missed.isEmpty())
        return;
    TLOG_KEY(QStringLiteral("missedShapeIds count:%1").arg(missed.size()));
    // The teacher answers an ask for a bounded number of ids: a long list is
    // asked for in pieces, so that the fill-in is complete.
    for (int first = 0; first < missed.size(); first += kMaxShapesAnsweredPerAsk)
        m_commandSender->send(historyModule(), AskShapesById,
                              missed.mid(first, kMaxShapesAnsweredPerAsk).join(QLatin1Char(',')));
}

void WritingSynchronizer::takeOffWhatTheListLacks(const QStringList &listed)
{
    // The teacher's board holds every shape of the teacher's: what it lacks
    // was erased. This side's own shapes, and its changes on their way, the
    // teacher may not have heard of yet (drawn while the link was down, say):
    // the store's answers decide those.
    const QSet<QString> kept = QSet<QString>(listed.cbegin(), listed.cend()) + liveOrOnTheirWay(m_fileId);
    const QString ownId = ownUserId();
    const int dropped = takeOff(m_pageId, [&](const QString &shapeId, const QString &userId) {
        return userId != ownId && !kept.contains(shapeId);
    });
    TLOG_KEY(QStringLiteral("shapes the teacher's list lacks taken off=%1").arg(dropped));
}

void WritingSynchronizer::receiveHistoreShape(QString shapeJson)
{
    if (!m_drawPanel)
        return;
    LogicalShape *shape = ShapeDataConverter::fromJson(shapeJson, m_drawPanel->getNormalizeCoordinate());
    if (!shape) {
        TLOG_ERROR(QStringLiteral("shape is nullptr"));
        return;
    }
    std::unique_ptr<LogicalShape> record(shape);
    const QString userId = record->userId();
    // One per shape of a catch-up.
    TLOG_DEBUG(QStringLiteral("userId=%1, pageId=%2, id=%3, ").arg(userId, record->pageId(), record->id()));
    // A lesson has two sides: the sender holds the other role.
    const int senderRole = isTeacher() ? SessionData::StudentRole : SessionData::TeacherRole;
    if (m_context.peerPermission
        && !m_context.peerPermission->allowsPeer(PeerPermission::AddRecord, userId, senderRole, record->pageId(),
                                                 {record->id()})) {
        TLOG_WARN(
            QStringLiteral("peer's record of %1 by %2 on page %3 refused").arg(record->id(), userId, record->pageId()));
        return;
    }
    m_peerChanges->addAnsweredShape(userId, record.release());
}

void WritingSynchronizer::getDrawHistoryShapes(QString shapeIds)
{
    QStringList ids = shapeIds.split(QLatin1Char(','));
    TLOG_KEY(QStringLiteral("shapeId=%1").arg(logList(ids)));
    if (!m_drawPanel)
        return;
    updatePageKey();
    ids.removeDuplicates();
    if (ids.size() > kMaxShapesAnsweredPerAsk) {
        TLOG_WARN(QStringLiteral("peer asked for %1 shapes at once; answering the first %2")
                      .arg(ids.size())
                      .arg(kMaxShapesAnsweredPerAsk));
        ids.erase(ids.begin() + kMaxShapesAnsweredPerAsk, ids.end());
    }
    // An id the page lacks is answered with an empty record.
    for (const QString &id : qAsConst(ids))
        m_commandSender->send(historyModule(), OneShape,
                              QString::fromUtf8(m_drawPanel->shapeNormalizedDataById(id, m_pageId)));
}

void WritingSynchronizer::responseFileId()
{
    if (m_writingType == MiniPanel) {
        TLOG_KEY(QStringLiteral("_writingType == MiniPanel"));
        return;
    }
    TLOG_KEY(QStringLiteral("Access"));
    if (!isTeacher() || !m_context.documents)
        return;
    const QString fileId = m_context.documents->activeDocFileId();
    const bool pictureShown = m_context.session && !m_context.session->pictureId().isEmpty();
    const int page = pictureShown ? 0 : m_context.documents->activePage();
    if (fileId.isEmpty())
        return;
    sendDocumentAnswer(FileIdAnswer,
                       QJsonObject {{QStringLiteral("fileId"), fileId},
                                    {QStringLiteral("teacherId"), ownUserId()},
                                    {QStringLiteral("page"), page}});
}

void WritingSynchronizer::fetchStoredAgain(QString fileIds)
{
    if (isRecordingRoom())
        return;
    const QStringList named = fileIds.split(QLatin1Char(','), Qt::SkipEmptyParts);
    updatePageKey();
    bool shown = false;
    int forgotten = 0;
    for (const QString &fileId : named) {
        if (fileId == m_fileId)
            shown = true;
        else
            forgotten += m_syncedFileIds.removeAll(fileId); // fetched again when the board shows it
    }
    // A file not fetched yet comes whole with its first fetch; a tell that
    // comes while a fetch of its file is owed already is answered by that
    // one. Only what a tell changes is logged: a peer may tell again and again.
    const bool fetches
        = shown && !m_fetchAgainFileIds.contains(m_fileId) && (m_isSyncing || m_syncedFileIds.contains(m_fileId));
    if (forgotten > 0 || fetches)
        TLOG_KEY(QStringLiteral("fileIds=%1").arg(logList(named)));
    if (!fetches)
        return;
    m_fetchAgainFileIds.insert(m_fileId);
    fetchAgainWhenDue();
}
