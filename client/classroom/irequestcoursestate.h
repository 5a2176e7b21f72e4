#pragma once

#include <QObject>
#include <QString>

// Asks the service for the class status of a room and answers once per
// request with sigCourseState. The class window holds it through this
// interface; the recording subsystem implements it.
class IRequestCourseState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void request(const QString &roomId) = 0;

signals:
    // bSuccess false when the status could not be had; state is then 1.
    void sigCourseState(bool bSuccess, const QString &roomID, int state);
};
