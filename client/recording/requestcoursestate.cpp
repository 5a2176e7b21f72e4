#include "requestcoursestate.h"

#include "http/tavrohttpproxy.h"

RequestCourseState::RequestCourseState(QObject *parent, TavroHttpProxy *proxy)
    : IRequestCourseState(parent)
    , m_proxy(proxy ? proxy : TavroHttpProxy::instance())
{ }

void RequestCourseState::request(const QString &roomId)
{
    m_roomId = roomId;
    // Answered to this object alone: the class window, which reads the
    // status on entry, must not take a repeated ask for an entry of its own.
    m_proxy->requestClassStatus(roomId, -1, -1, this,
                                [this](const QString &room, const QDateTime &, const QDateTime &, int status,
                                       int duration) { onClassStatus(room, status, duration); });
}

void RequestCourseState::onClassStatus(const QString &roomId, int status, int duration)
{
    // Answers for an earlier room are no longer wanted.
    if (roomId != m_roomId)
        return;
    // The proxy reports a failed request with the defaults it was given.
    if (status == -1 && duration == -1)
        emit sigCourseState(false, roomId, 1);
    else
        emit sigCourseState(true, roomId, status);
}
