/*
 * Looks up room names in the background. studentName never waits: it reads an entry or queues a
 * new one; the timer's tick then sends a request for one entry, and onAnswer stores what came back
 * and signals it. Entries are only ever appended, so the index a request carries still fits when
 * its answer arrives.
 */
#include "getstudentbyclassid.h"

#include "http/nyhttpparams.h"
#include "http/nyreply.h"
#include "http/serviceconfig.h"
#include "http/tavrohttp.h"
#include "log/tavrolog.h"
#include "roomnameanswer.h"

#include <QTimer>

GetStudentByClassID::GetStudentByClassID(QObject *parent)
    : QObject(parent)
    , m_http(new TavroHttp(this))
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &GetStudentByClassID::slotTimeout);
    m_timer->start(kTickMs);
}

void GetStudentByClassID::setTickMs(int tickMs)
{
    m_timer->start(tickMs);
}

QString GetStudentByClassID::studentName(const QString &classCode)
{
    for (const RoomNameEntry &room : qAsConst(m_rooms)) {
        if (room.classCode != classCode)
            continue;
        // A room whose attempts are used up without data stays unresolved, so it goes on giving
        // "".
        if (!room.resolved)
            return QString();
        if (!room.names.isEmpty())
            return room.names;
        // Resolved, but with no names: "12-3" gives the first text, "123" the second.
        return classCode.contains(QLatin1Char('-')) ? QStringLiteral("无听课学生") : QStringLiteral("未知");
    }
    RoomNameEntry room;
    room.classCode = classCode;
    m_rooms.append(room);
    return QString();
}

// The size check covers the time before a room is queued, when m_lastAsked is 0 but the list is
// empty.
void GetStudentByClassID::slotTimeout()
{
    // One request at a time.
    if (m_lastAsked < m_rooms.size() && m_rooms[m_lastAsked].waiting)
        return;
    // Searches from the front, so a room whose first answer failed is asked again before later
    // ones get their turn.
    int index = -1;
    for (int i = 0; i < m_rooms.size(); ++i) {
        const RoomNameEntry &room = m_rooms[i];
        if (!room.resolved && !room.waiting && room.attemptsLeft > 0) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    m_lastAsked = index;
    m_rooms[index].waiting = true;
    nyHttpParams params;
    params.addText(QStringLiteral("classCode"), m_rooms[index].classCode);
    nyReply *reply = m_http->postJson(ServiceConfig::serviceUrl(ServiceConfig::ServicePath::AdminPlatform,
                                                                QStringLiteral("findStatisticsPreLessonsByClassCode")),
                                      params, m_requestTimeoutMs, 0);
    // Captures the index, not a reference: studentName may append while the request runs, and that
    // can move the entries.
    connect(reply, &nyReply::finished, this,
            [this, reply, index](bool isSuccess, int, const QString &, const QJsonDocument &data) {
                reply->deleteLater();
                onAnswer(index, isSuccess, data);
            });
}

void GetStudentByClassID::onAnswer(int index, bool isSuccess, const QJsonDocument &data)
{
    RoomNameEntry &room = m_rooms[index];
    // Counted for every answer, also a successful one without data: 2, 1, then 0, and the tick
    // passes the room over.
    --room.attemptsLeft;
    room.waiting = false;
    if (!isSuccess) {
        TLOG_INFO(QStringLiteral("request name error"));
        return;
    }
    TLOG_INFO(QStringLiteral("request name success"));
    const RoomNameAnswer answer = RoomNameAnswer::read(data, room.classCode);
    if (!answer.hasData)
        return;
    room.names = answer.names;
    room.resolved = true;
    emit sigGetRoomID(room.classCode, room.names);
}
