#pragma once

#include "vqmediasdk/zorvi_export.h"

#include <memory>
#include <string>

namespace zorvi {

struct StatusPrivate;

// One room status entry: the publisher's session, the server's id of the
// entry, its tag ("stream", "rtmp" or one of the host's) and its content, JSON
// text chosen by the publisher. A default Status is the empty entry; an entry
// counts as empty when its tag is.
class ZORVI_EXPORT Status
{
public:
    Status();
    Status(const Status &other);
    ~Status();
    Status &operator=(const Status &other);

    std::string getSession_id() const;
    void setSession_id(const std::string &value);
    std::string getStatus_id() const;
    void setStatus_id(const std::string &value);
    std::string getTag() const;
    void setTag(const std::string &value);
    std::string getStatus_extend() const;
    void setStatus_extend(const std::string &value);

private:
    std::unique_ptr<StatusPrivate> d;
};

} // namespace zorvi
