#pragma once

#include "instancepeer.h"

#include <QStringList>

// A peer whose answers a test chooses and whose sent texts it reads back.
class FakeInstancePeer : public InstancePeer
{
    Q_OBJECT
public:
    using InstancePeer::InstancePeer;

    bool isClient() override { return m_client; }
    bool sendMessage(const QString &message, int timeoutMs) override
    {
        m_sent << message;
        m_lastTimeoutMs = timeoutMs;
        return m_client && m_deliver;
    }

    // Raises messageReceived as if a later copy had sent the text.
    void receive(const QString &message) { emit messageReceived(message); }

    bool m_client = false;
    bool m_deliver = true;
    QStringList m_sent;
    int m_lastTimeoutMs = -1;
};
