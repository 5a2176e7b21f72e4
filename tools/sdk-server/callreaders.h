#pragma once

#include "requestreader.h"
#include "roomstate.h"

namespace sdkserver {

// The records several requests share, read the same way whether they came
// over HTTP or in a frame. Faults are left in the reader.
Login readLogin(RequestReader &reader);
RpcCall readRpcCall(RequestReader &reader, bool unicast, bool withSnapshot);
PackageCall readPackageCall(RequestReader &reader, bool unicast);

} // namespace sdkserver
