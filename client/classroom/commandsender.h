#pragma once

#include <QString>

class CommandAdapterAgora;
class SessionInfo;

// What a part of the classroom sends commands through. Sends nothing in the
// recording room, where there is no peer.
class CommandSender
{
public:
    // Neither is owned; both outlive the sender.
    CommandSender(SessionInfo *session, CommandAdapterAgora *adapter);

    void send(int moduleCode, int actionCode, const QString &payload);

private:
    SessionInfo *const m_session;
    CommandAdapterAgora *const m_adapter;
};
