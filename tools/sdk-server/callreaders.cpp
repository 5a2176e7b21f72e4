/*
 * Fills the login, rpc and package records from a request's members. Reading goes on after a
 * fault, so a record may be incomplete, and the caller has to check reader.ok() before using it.
 */
#include "callreaders.h"

#include <limits>

namespace sdkserver {

using Need = RequestReader::Need;

Login readLogin(RequestReader &reader)
{
    Login login;
    login.clientId = reader.text("client_id", Need::Optional);
    login.useId = reader.text("use_id", Need::Optional);
    login.sessionExtend = reader.text("session_extend", Need::Optional, limits::textBytes);
    return login;
}

RpcCall readRpcCall(RequestReader &reader, bool unicast, bool withSnapshot)
{
    RpcCall call;
    call.message = reader.text("message", Need::Required, limits::textBytes);
    // The whole int64 range is accepted, so no value that fits the field is refused.
    call.type = reader.integer("type", Need::Optional, std::numeric_limits<int64_t>::min(),
                               std::numeric_limits<int64_t>::max());
    // Held to the range of int before the cast, so a larger number is a fault and not a cut-off
    // delay.
    call.delay = int(
        reader.integer("delay", Need::Optional, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    if (unicast)
        call.to = reader.text("to_session_id", Need::Required);
    if (withSnapshot)
        call.snapshot = reader.text("snapshot", Need::Optional);
    return call;
}

PackageCall readPackageCall(RequestReader &reader, bool unicast)
{
    PackageCall call;
    call.body = reader.text("body", Need::Required, limits::textBytes);
    // A unicast must name one receiver; a broadcast may instead list sessions to leave out.
    if (unicast)
        call.to = reader.text("to_session_id", Need::Required);
    else
        call.exclude = reader.texts("other_than_session_ids", Need::Optional);
    return call;
}

} // namespace sdkserver
