/*
 * Builds one gate for the effective user on first call and shares it afterwards.
 */
#include "ownusergate.h"

#include "fakesocketowners.h"

#include <unistd.h>

namespace sdkservertest {

sdkserver::PeerGate &ownUserGate()
{
    static FakeSocketOwners owners(geteuid());
    static sdkserver::PeerGate gate(owners, geteuid(), false);
    return gate;
}

} // namespace sdkservertest
