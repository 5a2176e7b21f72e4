#pragma once

#include <QString>

// The outside recorder program's local link: it owns a local server of a fixed
// name that takes the client's JSON commands ("config", "start", "stop"), and
// sends its own reports ("ping", "recordFailed") to the local server the
// client listens on beside it.

inline QString recorderServerName()
{
    return QStringLiteral("SbcazBBX_Z6A892T4-541L-54DZ-VKT1-2F6PY8Y0NR52");
}

// Where the recorder owning serverName sends its reports.
inline QString recorderReplyServerName(const QString &serverName)
{
    return serverName + QStringLiteral(".reply");
}
