#include "boardharness.h"

#include "documentinfomanager.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalpage.h>
#include <nyDraw/shapetype.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QtTest>

#include <algorithm>

namespace {

// Commands of this module only mark how far a side's sending has got.
constexpr int kMarkerModule = 999;

const QString kPenMaker = QStringLiteral("Pens Inc");
const QString kPenVersion = QStringLiteral("2.1");

void mouse(QWidget *viewport, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, viewport->mapToGlobal(at.toPoint()), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

} // namespace

void RecordingWritingStore::addWriting(const QString &, const QString &, const QString &fileId, const QString &pageNum,
                                       const QString &id, const QByteArray &content, WriteDone done)
{
    calls << QStringLiteral("add %1 %2 %3").arg(fileId, pageNum, id) + (stamp ? stamp() : QString());
    contents << content;
    answerOrHold(id, std::move(done));
}

void RecordingWritingStore::deleteWritings(const QString &, const QString &, const QString &fileId,
                                           const QString &pageNum, const QString &ids, WriteDone done)
{
    calls << QStringLiteral("del %1 %2 %3").arg(fileId, pageNum, ids) + (stamp ? stamp() : QString());
    answerOrHold(ids, std::move(done));
}

void RecordingWritingStore::answerOrHold(const QString &ids, WriteDone done)
{
    if (refuses && refuses(ids))
        done({false, 102, QStringLiteral("Bad response: not saved.")});
    else if (holdWrites)
        writes.push_back(std::move(done));
    else if (refusal != 0)
        done({false, refusal, QStringLiteral("Bad response: code is error.")});
    else
        done({true, 0, QString()});
}

bool RecordingWritingStore::answerWrite(bool isSuccess, int errCode)
{
    if (writes.empty())
        return false;
    WriteDone done = std::move(writes.front());
    writes.pop_front();
    if (isSuccess)
        done({true, 0, QString()});
    else
        done({false, errCode, QStringLiteral("Bad response: code is error.")});
    return true;
}

void RecordingWritingStore::getAllWritings(const QString &, const QString &, const QString &fileId, FetchDone done)
{
    calls << QStringLiteral("get %1").arg(fileId) + (stamp ? stamp() : QString());
    fetches.push_back(std::move(done));
}

bool RecordingWritingStore::answerFetch(bool isSuccess, const QJsonDocument &data)
{
    if (fetches.empty())
        return false;
    FetchDone done = std::move(fetches.front());
    fetches.pop_front();
    if (!isSuccess) {
        done(false, 19, QStringLiteral("timeout by app"), BoardHistory());
        return true;
    }
    // The body the service sends, read as the board service client reads it.
    const QByteArray body = QByteArrayLiteral(R"({"code":100,"data":)")
        + (data.isNull() ? QByteArrayLiteral("null") : data.toJson(QJsonDocument::Compact)) + '}';
    int errCode = 0;
    QString errString;
    const BoardHistory history = BoardHistory::fromReplyBody(body, isSuccess, errCode, errString);
    done(isSuccess, errCode, errString, history);
    return true;
}

void Board::stroke(const QList<QPointF> &points)
{
    QWidget *viewport = panel->viewport();
    mouse(viewport, QEvent::MouseButtonPress, points.first(), Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i < points.size(); ++i)
        mouse(viewport, QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, points.last(), Qt::LeftButton, Qt::NoButton);
}

QStringList Board::drawStrokes(const QList<qreal> &xs)
{
    panel->setPenStatus(DrawingPenStatus(ShapeTypeLines));
    QStringList ids;
    for (qreal x : xs) {
        const QStringList before = panel->getShapeIds();
        stroke({{x, 100}, {x + 30, 200}, {x + 60, 300}});
        for (const QString &id : panel->getShapeIds()) {
            if (!before.contains(id))
                ids << id;
        }
    }
    return ids;
}

void Board::hover(QPointF at)
{
    mouse(panel->viewport(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}

void Board::penStroke(const QList<QPointF> &points)
{
    panel->registerExtensiableDrawing(kPenMaker, kPenVersion);
    panel->onHandleDown(kPenMaker, kPenVersion, points.first().x(), points.first().y(), 0.3f);
    for (int i = 1; i + 1 < points.size(); ++i)
        panel->onHandleMove(kPenMaker, kPenVersion, points[i].x(), points[i].y(), 0.6f);
    panel->onHandleUp(kPenMaker, kPenVersion, points.last().x(), points.last().y(), 0.9f);
}

QByteArray Board::record(const QString &shapeId)
{
    return panel->shapeNormalizedDataById(shapeId, panel->currentPage()->id());
}

QJsonObject withoutPointIndexes(QJsonObject record)
{
    QJsonArray points = record.value(QStringLiteral("points")).toArray();
    for (int i = 0; i < points.size(); ++i) {
        QJsonObject point = points[i].toObject();
        point.remove(QStringLiteral("index"));
        points[i] = point;
    }
    record.insert(QStringLiteral("points"), points);
    return record;
}

QStringList sorted(QStringList ids)
{
    ids.sort();
    return ids;
}

QList<QPair<QString, QByteArray>> heldBy(const RecordingWritingStore &store)
{
    QList<QPair<QString, QByteArray>> held;
    const auto drop = [&held](const QString &id) {
        held.erase(std::remove_if(held.begin(), held.end(), [&](const auto &shape) { return shape.first == id; }),
                   held.end());
    };
    int adds = 0;
    for (const QString &call : store.calls) {
        const QStringList parts = call.split(' ');
        if (parts.value(0) == "add") {
            const QByteArray record = store.contents.value(adds++);
            if (store.refuses && store.refuses(parts[3]))
                continue;
            auto shape
                = std::find_if(held.begin(), held.end(), [&](const auto &kept) { return kept.first == parts[3]; });
            if (shape == held.end())
                held << qMakePair(parts[3], record);
            else
                shape->second = record;
        } else if (parts.value(0) == "del") {
            for (const QString &id : parts.value(3).split(','))
                drop(id);
        }
    }
    return held;
}

QStringList heldIds(const RecordingWritingStore &store)
{
    QStringList ids;
    for (const auto &shape : heldBy(store))
        ids << shape.first;
    return sorted(ids);
}

QJsonDocument fetchAnswer(const QList<QPair<QString, QByteArray>> &records)
{
    QJsonArray page;
    for (const auto &[id, record] : records)
        page.append(QJsonObject {{id, QString::fromUtf8(record)}});
    return QJsonDocument(QJsonObject {{"0", page}});
}

QMap<QString, QJsonObject> Board::shapes(RecordForm form)
{
    QMap<QString, QJsonObject> shapes;
    for (const QString &id : panel->getShapeIds()) {
        const QJsonObject parsed = QJsonDocument::fromJson(record(id)).object();
        shapes.insert(id, form == WithoutPointIndexes ? withoutPointIndexes(parsed) : parsed);
    }
    return shapes;
}

BoardSide::BoardSide(Peer &peer, const QString &userId, int role, BoardCounters *counters)
    : peer(peer)
    , counters(counters)
{
    data = new SessionData;
    data->userId = userId;
    data->role = role;
    data->roomId = QStringLiteral("room42");
    data->mode = LiveClass;
    session.setRoomData(data);
    subject = std::make_unique<CommandSubject>(peer.adapter.get());
    // The blank main board, page 0.
    documents = std::make_unique<TavroDocManager>(&session, nullptr, new DocumentInfoManager(nullptr));
}

WritingSyncContext BoardSide::context()
{
    WritingSyncContext context;
    context.session = &session;
    context.subject = subject.get();
    context.documents = documents.get();
    context.store = useBoardService ? nullptr : &store;
    context.peerPermission = peerPermission;
    context.counters = counters;
    context.eraseBatchMs = eraseBatchMs;
    context.fetchRetryMs = fetchRetryMs;
    context.fetchAgainPaceMs = fetchAgainPaceMs;
    if (!changeQueues)
        changeQueues
            = std::make_unique<BoardChangeQueues>(useBoardService ? nullptr : &store, changeLimits, waitingDir);
    context.changeQueues = changeQueues.get();
    context.saveNote = saveNote;
    return context;
}

Board &BoardSide::addBoard(int writingType)
{
    boards.emplace_back();
    Board &board = boards.back();
    board.host = std::make_unique<QWidget>();
    board.host->resize(1000, 500);
    board.panel = new DrawPanel(board.host.get());
    board.panel->setFrameShape(QFrame::NoFrame);
    board.panel->setGeometry(0, 0, 1000, 500);
    board.panel->setIsAutoSave(false);
    board.panel->setCurrentUserId(data->userId);
    board.panel->setNormalizeCoordinate(QRectF(0, 0, 1000, 500));
    board.host->show();
    board.exposed = QTest::qWaitForWindowExposed(board.host.get());
    board.sync = std::make_unique<WritingSynchronizer>(board.panel, writingType, nullptr, context());
    board.sync->setPage();
    return board;
}

QStringList BoardSide::received() const
{
    QStringList commands;
    for (const QString &command : qAsConst(peer.log->commands)) {
        if (!command.startsWith(QString::number(kMarkerModule) + QLatin1Char(',')))
            commands << command;
    }
    return commands;
}

void BoardSide::clearReceived()
{
    peer.log->commands.clear();
}

BoardHarness::BoardHarness()
{
    Peer &teacherPeer = m_peers.add(QStringLiteral("t1"));
    Peer &studentPeer = m_peers.add(QStringLiteral("s1"));
    m_joined = SignallingPeers::join(teacherPeer) && SignallingPeers::join(studentPeer);
    m_teacher = std::make_unique<BoardSide>(teacherPeer, QStringLiteral("t1"), SessionData::TeacherRole, &m_counters);
    m_student = std::make_unique<BoardSide>(studentPeer, QStringLiteral("s1"), SessionData::StudentRole, &m_counters);
}

BoardHarness::~BoardHarness()
{
    // Boards first: their synchronisers detach from the subjects.
    m_teacher->boards.clear();
    m_student->boards.clear();
}

bool BoardHarness::flushed(BoardSide &side)
{
    const QByteArray marker = QStringLiteral("marker %1").arg(++m_markers).toUtf8();
    side.peer.adapter->sendCommand(kMarkerModule, 0, QString::fromUtf8(marker));
    const bool handedOver = QTest::qWaitFor(
        [&] {
            const auto sent = side.peer.fake->sentMessages();
            return std::any_of(sent.begin(), sent.end(),
                               [&](const auto &message) { return message.message.contains(marker); });
        },
        10000);
    return handedOver && m_peers.bus().waitIdle();
}

bool BoardHarness::settle()
{
    const QString marker = QStringLiteral("marker %1").arg(++m_markers);
    const QString expected = QStringLiteral("%1,0:%2").arg(kMarkerModule).arg(marker);
    for (BoardSide *side : {m_teacher.get(), m_student.get()})
        side->peer.adapter->sendCommand(kMarkerModule, 0, marker);
    return QTest::qWaitFor(
        [&] {
            return m_teacher->peer.log->commands.contains(expected) && m_student->peer.log->commands.contains(expected);
        },
        10000);
}
