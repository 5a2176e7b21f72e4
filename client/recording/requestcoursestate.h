#pragma once

#include "irequestcoursestate.h"

class TavroHttpProxy;

// The class status of a room through the HTTP proxy. The proxy announces
// every answer to everyone who listens, so this object counts its own
// requests and passes on only as many answers, for its own room.
class RequestCourseState : public IRequestCourseState
{
    Q_OBJECT
public:
    // proxy null: the process-wide one.
    explicit RequestCourseState(QObject *parent = nullptr, TavroHttpProxy *proxy = nullptr);

    void request(const QString &roomId) override;

private:
    void onClassStatus(const QString &roomId, int status, int duration);

    TavroHttpProxy *const m_proxy;
    QString m_roomId;
    int m_pending = 0; // requests for m_roomId not answered yet
};
