#include "http/managerurl.h"

#include "sdkconfig.h"
#include "services/serverstate.h"

#include <algorithm>

namespace zorvi {

std::string managerBaseUrl(ServerState &servers)
{
    return sdkConfig().httpScheme + servers.getHttpHost() + ":" + std::to_string(servers.httpPort()) + "/";
}

bool isServerAddress(const std::string &address)
{
    if (address.empty() || address.size() > 253)
        return false;
    return std::all_of(address.begin(), address.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
}

} // namespace zorvi
