/*
 * Builds the Protocol Buffers requests of the status channel and turns them into bytes, ready to
 * be framed.
 */
#include "status/statusrequest.h"

#include "util/commonutils.h"

statusproto::MessageWebsocketRequest buildTickTimeRequest()
{
    statusproto::MessageWebsocketRequest request;
    request.set_action(statusproto::tickTime);
    return request;
}

statusproto::MessageWebsocketRequest buildCpuMonitorRequest(const QString &json)
{
    statusproto::MessageWebsocketRequest request;
    request.set_action(statusproto::cpuMonitor);
    request.set_requestid(createUuidString().toStdString());
    // The mutable accessor creates the submessage, so it is present even when json is empty.
    request.mutable_cpumsg()->set_definemessage(json.toStdString());
    return request;
}

QByteArray serializeRequest(const statusproto::MessageWebsocketRequest &request)
{
    // The buffer has the exact encoded size, so serializing overwrites each byte and zeroing it
    // first would be wasted.
    QByteArray bytes(int(request.ByteSizeLong()), Qt::Uninitialized);
    request.SerializeToArray(bytes.data(), bytes.size());
    return bytes;
}
