#pragma once

#include <QObject>
#include <QString>

// Knows whether another copy of the program already runs for this user and
// carries texts from later copies to the first one.
class InstancePeer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // True when another process owns the instance; the owner gets false.
    virtual bool isClient() = 0;
    // Hands the text to the owner; true only once the owner confirmed receipt.
    virtual bool sendMessage(const QString &message, int timeoutMs) = 0;

signals:
    void messageReceived(const QString &message);
};
