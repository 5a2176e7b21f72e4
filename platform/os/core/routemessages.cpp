/*
 * Extracts IPv4 default routes from netlink buffers and from route table text. readRouteMessages
 * steps through the message headers and passes route messages to readRoute, which steps through
 * the attributes inside. In both walks a length that is too small or exceeds the remaining bytes
 * ends the walk, and what was read before it is kept. No state passes from one call to the next,
 * so a caller gathering a listing over several reads goes on until a batch has dumpDone.
 */
#include "routemessages.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/route.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace {

// Message bytes may sit at any address; they are copied out, never cast.
template<typename T> T readAt(const uint8_t *data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// Rounds up to a multiple of alignment, which must not be zero: with 4, a length of 5 gives 8 and
// 8 stays 8.
size_t aligned(size_t length, size_t alignment)
{
    return (length + alignment - 1) / alignment * alignment;
}

// A route message's payload: the header and its attributes, within size.
void readRoute(bool added, const uint8_t *data, size_t size, std::vector<RouteChange> &changes)
{
    if (size < sizeof(rtmsg))
        return;
    const rtmsg route = readAt<rtmsg>(data);
    // A destination prefix of length 0 is what makes a route the default one. Requiring
    // RTN_UNICAST leaves out blackhole, unreachable and similar types.
    if (route.rtm_family != AF_INET || route.rtm_dst_len != 0 || route.rtm_type != RTN_UNICAST)
        return;
    // The header field is one byte wide, so larger table numbers come in an RTA_TABLE attribute
    // that replaces it. The table can therefore be judged only after the loop.
    uint32_t table = route.rtm_table;
    RouteChange change;
    change.added = added;
    size_t offset = aligned(sizeof(rtmsg), RTA_ALIGNTO);
    while (offset + sizeof(rtattr) <= size) {
        const rtattr attribute = readAt<rtattr>(data + offset);
        // A length below the header size, such as 0, would keep the loop from advancing. The
        // subtraction cannot wrap, as the loop condition keeps offset within size.
        if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > size - offset)
            break;
        const size_t valueOffset = offset + RTA_LENGTH(0);
        const size_t valueSize = attribute.rta_len - RTA_LENGTH(0);
        if (valueSize >= sizeof(uint32_t)) {
            const uint32_t value = readAt<uint32_t>(data + valueOffset);
            switch (attribute.rta_type) {
            case RTA_TABLE:
                table = value;
                break;
            case RTA_OIF:
                change.route.oif = value;
                break;
            case RTA_GATEWAY:
                change.route.gateway = value;
                break;
            case RTA_PRIORITY:
                change.route.priority = value;
                break;
            }
        }
        // The next attribute starts at an aligned offset: a length of 5 moves on by 8. If the last
        // one lacks padding, offset passes size and the loop ends.
        offset += aligned(attribute.rta_len, RTA_ALIGNTO);
    }
    if (table == RT_TABLE_MAIN)
        changes.push_back(change);
}

// Takes the next field off the front of line. An exhausted line gives empty fields, so a short
// line fails the comparisons that follow.
std::string_view nextField(std::string_view &line)
{
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const size_t end = std::min(line.find_first_of(" \t"), line.size());
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

bool hexFlags(std::string_view field, unsigned &flags)
{
    // Eight hex digits fill 32 bits; a ninth would push the first one out.
    if (field.empty() || field.size() > 8)
        return false;
    flags = 0;
    for (char c : field) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return false;
        flags = flags * 16 + digit;
    }
    return true;
}

} // namespace

RouteBatch readRouteMessages(const uint8_t *data, size_t size)
{
    RouteBatch batch;
    size_t offset = 0;
    while (data && offset + sizeof(nlmsghdr) <= size) {
        const nlmsghdr header = readAt<nlmsghdr>(data + offset);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > size - offset)
            break;
        const uint8_t *payload = data + offset + aligned(sizeof(nlmsghdr), NLMSG_ALIGNTO);
        const size_t payloadSize = header.nlmsg_len - sizeof(nlmsghdr);
        switch (header.nlmsg_type) {
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
            readRoute(header.nlmsg_type == RTM_NEWROUTE, payload, payloadSize, batch.changes);
            break;
        case NLMSG_DONE:
            batch.dumpDone = true;
            break;
        case NLMSG_ERROR:
            // An error message with code 0 only acknowledges.
            if (payloadSize >= sizeof(int) && readAt<int>(payload) != 0) {
                // A refused listing sends no end marker of its own, so it is also reported as
                // done.
                batch.dumpFailed = true;
                batch.dumpDone = true;
            }
            break;
        }
        // The last message may come without its padding: with 30 bytes left and a length of 30,
        // the step would be 32, and the minimum keeps offset at size.
        offset += std::min(aligned(header.nlmsg_len, NLMSG_ALIGNTO), size - offset);
    }
    return batch;
}

int countProcDefaultRoutes(std::string_view text)
{
    int count = 0;
    bool header = true;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (header) {
            header = false;
            continue;
        }
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        std::string_view fields[8];
        for (std::string_view &field : fields)
            field = nextField(line);
        unsigned flags = 0;
        // Destination and mask must both be zero, since a zero destination with a longer mask is
        // not the default route.
        if (fields[1] == "00000000" && fields[7] == "00000000" && hexFlags(fields[3], flags) && (flags & RTF_UP)
            && !(flags & RTF_REJECT))
            ++count;
    }
    return count;
}
