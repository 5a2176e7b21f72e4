#include "requestcoursestate.h"

#include "http/tavrohttpproxy.h"

RequestCourseState::RequestCourseState(QObject *parent, TavroHttpProxy *proxy)
    : IRequestCourseState(parent)
    , m_proxy(proxy ? proxy : TavroHttpProxy::instance())
{
    connect(m_proxy, &TavroHttpProxy::classStatus, this,
            [this](const QString &roomId, const QDateTime &, const QDateTime &, int status, int duration) {
                onClassStatus(roomId, status, duration);
            });
}

void RequestCourseState::request(const QString &roomId)
{
    if (roomId != m_roomId)
        m_pending = 0; // answers for the earlier room are no longer wanted
    m_roomId = roomId;
    ++m_pending;
    m_proxy->requestClassStatus(roomId, -1, -1);
}

void RequestCourseState::onClassStatus(const QString &roomId, int status, int duration)
{
    if (roomId != m_roomId || m_pending == 0)
        return;
    --m_pending;
    // The proxy reports a failed request with the defaults it was given.
    if (status == -1 && duration == -1)
        emit sigCourseState(false, roomId, 1);
    else
        emit sigCourseState(true, roomId, status);
}
