/*
 * Extends User with a remote call's session ids, text and numbers, so one object carries both the
 * sender and the call. The added fields sit behind their own pointer, apart from the User part's.
 */
#pragma once

#include "vqmediasdk/user.h"

#include <cstdint>

namespace zorvi {

struct RpcPrivate;

// A remote-call message; the User part is its sender.
class ZORVI_EXPORT Rpc : public User
{
public:
    Rpc();
    // Not explicit, so a User converts to an Rpc wherever one is expected.
    Rpc(const User &user);
    Rpc(User &&user);
    Rpc(const Rpc &other);
    Rpc(Rpc &&other) noexcept;
    ~Rpc();
    Rpc &operator=(const Rpc &other);
    Rpc &operator=(Rpc &&other) noexcept;
    // Replaces the User part only.
    Rpc &operator=(const User &user);
    Rpc &operator=(User &&user);

    std::string getSend_session_id() const;
    void setSend_session_id(const std::string &value);
    std::string getReceive_session_id() const;
    void setReceive_session_id(const std::string &value);
    std::string getMessage() const;
    void setMessage(const std::string &value);
    int64_t getType() const;
    void setType(int64_t value);
    int getDelay() const;
    void setDelay(int value);
    int getSend_type() const;
    void setSend_type(int value);
    int64_t getAdd_time() const;
    void setAdd_time(int64_t value);

private:
    // RpcPrivate is incomplete here, so the destructor and the moves must be defined where the
    // struct is complete.
    std::unique_ptr<RpcPrivate> d;
};

} // namespace zorvi
