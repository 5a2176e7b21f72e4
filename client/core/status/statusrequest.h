#pragma once

#include "status/requestInfo.pb.h"

#include <QByteArray>
#include <QString>

namespace statusproto = com::tavro::olmo::durazud::servicewebsocket::protobuf;

// The two requests the client sends on the status channel.
statusproto::MessageWebsocketRequest buildTickTimeRequest();
// A machine-load report carrying json, under a fresh request id.
statusproto::MessageWebsocketRequest buildCpuMonitorRequest(const QString &json);

// The request's wire bytes, exactly its encoded size.
QByteArray serializeRequest(const statusproto::MessageWebsocketRequest &request);
