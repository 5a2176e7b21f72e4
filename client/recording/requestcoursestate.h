#pragma once

#include "irequestcoursestate.h"

class TavroHttpProxy;

// The class status of a room through the HTTP proxy, asked and answered for
// this object alone.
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
};
