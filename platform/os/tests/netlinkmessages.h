#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// Route messages as the kernel lays them out, for the readers' tests and
// their fuzz seeds.
class NetlinkMessages
{
public:
    struct Route
    {
        uint16_t type = RTM_NEWROUTE;
        uint8_t family = AF_INET;
        uint8_t dstLen = 0;
        uint8_t routeType = RTN_UNICAST;
        uint8_t table = RT_TABLE_MAIN;
        std::vector<std::pair<uint16_t, uint32_t>> attributes;
    };

    NetlinkMessages &route(const Route &route)
    {
        rtmsg header {};
        header.rtm_family = route.family;
        header.rtm_dst_len = route.dstLen;
        header.rtm_type = route.routeType;
        header.rtm_table = route.table;
        std::vector<uint8_t> payload(reinterpret_cast<const uint8_t *>(&header),
                                     reinterpret_cast<const uint8_t *>(&header) + sizeof header);
        for (const auto &attribute : route.attributes) {
            rtattr head {};
            head.rta_len = RTA_LENGTH(sizeof(uint32_t));
            head.rta_type = attribute.first;
            append(payload, &head, sizeof head);
            append(payload, &attribute.second, sizeof attribute.second);
        }
        return message(route.type, payload);
    }
    NetlinkMessages &done() { return message(NLMSG_DONE, std::vector<uint8_t>(sizeof(int), 0)); }
    NetlinkMessages &error(int code)
    {
        nlmsgerr error {};
        error.error = code;
        std::vector<uint8_t> payload;
        append(payload, &error, sizeof error);
        return message(NLMSG_ERROR, payload);
    }
    NetlinkMessages &message(uint16_t type, const std::vector<uint8_t> &payload)
    {
        nlmsghdr header {};
        header.nlmsg_len = uint32_t(NLMSG_LENGTH(payload.size()));
        header.nlmsg_type = type;
        append(m_bytes, &header, sizeof header);
        m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
        m_bytes.resize(NLMSG_ALIGN(m_bytes.size()), 0);
        return *this;
    }

    const std::vector<uint8_t> &bytes() const { return m_bytes; }

private:
    static void append(std::vector<uint8_t> &to, const void *data, size_t size)
    {
        const auto *bytes = static_cast<const uint8_t *>(data);
        to.insert(to.end(), bytes, bytes + size);
    }

    std::vector<uint8_t> m_bytes;
};
