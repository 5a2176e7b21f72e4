/*
 * Passes commands on to the adapter; a session whose mode is RecordingRoom blocks them, while a
 * missing session or record lets them through.
 */
#include "commandsender.h"

#include "commandadapteragora.h"
#include "session/sessioninfo.h"

CommandSender::CommandSender(SessionInfo *session, CommandAdapterAgora *adapter)
    : m_session(session)
    , m_adapter(adapter)
{ }

void CommandSender::send(int moduleCode, int actionCode, const QString &payload)
{
    const SessionData *data = m_session ? m_session->data() : nullptr;
    if (data && data->mode == RecordingRoom)
        return;
    if (m_adapter)
        m_adapter->sendCommand(moduleCode, actionCode, payload);
}
