/*
 * Holds one chat message as a value: the sender is the User base, the rest sits behind a private
 * pointer, so message fields can change without changing the object's size.
 */
#pragma once

#include "vqmediasdk/user.h"

#include <cstdint>

namespace zorvi {

struct ChatPrivate;

// A chat message; the User part is its sender.
class ZORVI_EXPORT Chat : public User
{
public:
    Chat();
    Chat(const User &user);
    Chat(User &&user);
    Chat(const Chat &other);
    Chat(Chat &&other) noexcept;
    ~Chat();
    Chat &operator=(const Chat &other);
    Chat &operator=(Chat &&other) noexcept;
    // Replaces the User part only.
    Chat &operator=(const User &user);
    Chat &operator=(User &&user);

    std::string getSend_session_id() const;
    void setSend_session_id(const std::string &value);
    std::string getReceive_session_id() const;
    void setReceive_session_id(const std::string &value);
    std::string getMessage() const;
    void setMessage(const std::string &value);
    int64_t getAdd_time() const;
    void setAdd_time(int64_t value);

private:
    // ChatPrivate is incomplete here, so the destructor and moves must be defined where it is
    // complete.
    std::unique_ptr<ChatPrivate> d;
};

} // namespace zorvi
