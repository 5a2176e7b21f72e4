#include "http/managerurl.h"

#include "sdkconfig.h"
#include "services/serverstate.h"

namespace zorvi {

std::string managerBaseUrl(ServerState &servers)
{
    return sdkConfig().httpScheme + servers.getHttpHost() + ":" + std::to_string(servers.httpPort()) + "/";
}

} // namespace zorvi
