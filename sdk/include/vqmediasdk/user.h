#pragma once

#include "vqmediasdk/zorvi_export.h"

#include <memory>
#include <string>

namespace zorvi {

struct UserPrivate;

// A room member as the server knows it. user_extend is the member's JSON text;
// the setters marked below rebuild it from the fields once user_id is known.
class ZORVI_EXPORT User
{
public:
    User();
    User(const User &other);
    User(User &&other) noexcept;
    ~User();
    User &operator=(const User &other);
    User &operator=(User &&other) noexcept;

    // Members are equal when their session ids are.
    bool operator==(const User &other) const;
    bool operator!=(const User &other) const;

    std::string getSession_id() const;
    void setSession_id(const std::string &value);
    std::string getRoom_sdk_id() const;
    void setRoom_sdk_id(const std::string &value);
    std::string getUser_extend() const;
    // Stores the text and, when it is JSON, takes the member fields from it.
    void setUser_extend(const std::string &value);
    std::string getSession_extend() const;
    void setSession_extend(const std::string &value);

    // These setters rebuild user_extend.
    std::string userId() const;
    void setUserId(const std::string &value);
    std::string loginId() const;
    void setLoginId(const std::string &value);
    std::string privilege() const;
    void setPrivilege(const std::string &value);
    int role() const;
    void setRole(int value);
    std::string userNickName() const;
    void setUserNickName(const std::string &value);
    std::string sdk() const;
    void setSdk(const std::string &value);
    std::string os() const;
    void setOs(const std::string &value);
    std::string device() const;
    void setDevice(const std::string &value);

    // These only store their field.
    std::string versionCode() const;
    void setVersionCode(const std::string &value);
    std::string userAvatar() const;
    void setUserAvatar(const std::string &value);
    std::string channel() const;
    void setChannel(const std::string &value);
    std::string roomName() const;
    void setRoomName(const std::string &value);

    // {"room_sdk_id","session_extend","session_id","user_extend"}, all texts.
    std::string getJson() const;
    // The stored text while user_id is empty, else the JSON built from the fields.
    std::string getUserExtendJson() const;

private:
    void rederive();

    // A moved-from record may only be destroyed or assigned to.
    std::unique_ptr<UserPrivate> d;
};

} // namespace zorvi
