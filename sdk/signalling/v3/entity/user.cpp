/*
 * Keeps a user's single properties together with user_extend, the JSON text that carries them.
 * Data flows both ways: setUser_extend reads the text into the fields, and several setters rebuild
 * the text from the fields through rederive. No text is built while the user id is empty; the
 * stored one is kept instead. The session texts and room_sdk_id stay outside that JSON and are
 * written by getJson.
 */
#include "vqmediasdk/user.h"

#include "util/sdkjson.h"
#include "v3/entity/privatecopy.h"
#include "v3/entity/userprivate.h"

#include <json/value.h>

namespace zorvi {

User::User()
    : d(std::make_unique<UserPrivate>())
{ }

User::User(const User &other)
    : d(clonePrivate(other.d))
{ }

User::User(User &&other) noexcept = default;
// Defined here because deleting the private part needs the complete UserPrivate.
User::~User() = default;

User &User::operator=(const User &other)
{
    if (this != &other)
        assignPrivate(d, other.d);
    return *this;
}

User &User::operator=(User &&other) noexcept = default;

// Compares the session alone, so users with different names but one session are equal.
bool User::operator==(const User &other) const
{
    return d->session_id == other.d->session_id;
}

bool User::operator!=(const User &other) const
{
    return !(*this == other);
}

std::string User::getSession_id() const
{
    return d->session_id;
}
void User::setSession_id(const std::string &value)
{
    d->session_id = value;
}
std::string User::getRoom_sdk_id() const
{
    return d->room_sdk_id;
}
void User::setRoom_sdk_id(const std::string &value)
{
    d->room_sdk_id = value;
}
std::string User::getUser_extend() const
{
    return d->user_extend;
}
std::string User::getSession_extend() const
{
    return d->session_extend;
}
void User::setSession_extend(const std::string &value)
{
    d->session_extend = value;
}

std::string User::userId() const
{
    return d->user_id;
}
std::string User::loginId() const
{
    return d->login_id;
}
std::string User::privilege() const
{
    return d->privilege;
}
int User::role() const
{
    return d->role;
}
std::string User::userNickName() const
{
    return d->user_nickname;
}
std::string User::sdk() const
{
    return d->sdk;
}
std::string User::os() const
{
    return d->os;
}
std::string User::device() const
{
    return d->device;
}
std::string User::versionCode() const
{
    return d->version_code;
}
std::string User::userAvatar() const
{
    return d->user_avatar;
}
std::string User::channel() const
{
    return d->channel;
}
std::string User::roomName() const
{
    return d->room_name;
}

// Stores the value without rebuilding user_extend; the next rederive picks it up once a user id is
// set.
void User::setVersionCode(const std::string &value)
{
    d->version_code = value;
}
void User::setUserAvatar(const std::string &value)
{
    d->user_avatar = value;
}
void User::setChannel(const std::string &value)
{
    d->channel = value;
}
void User::setRoomName(const std::string &value)
{
    d->room_name = value;
}

// A non-empty id is what lets rederive build a text, so fields set earlier enter it now:
// setRole(3) and then setUserId("u1") give JSON with role 3.
void User::setUserId(const std::string &value)
{
    d->user_id = value;
    rederive();
}

void User::setLoginId(const std::string &value)
{
    d->login_id = value;
    rederive();
}

void User::setPrivilege(const std::string &value)
{
    d->privilege = value;
    rederive();
}

void User::setRole(int value)
{
    d->role = value;
    rederive();
}

void User::setUserNickName(const std::string &value)
{
    d->user_nickname = value;
    rederive();
}

void User::setSdk(const std::string &value)
{
    d->sdk = value;
    rederive();
}

void User::setOs(const std::string &value)
{
    d->os = value;
    rederive();
}

void User::setDevice(const std::string &value)
{
    d->device = value;
    rederive();
}

void User::rederive()
{
    d->user_extend = getUserExtendJson();
}

std::string User::getUserExtendJson() const
{
    // With no user id the stored text is returned, so rederive writes it back unchanged.
    if (d->user_id.empty())
        return d->user_extend;
    Json::Value object(Json::objectValue);
    object["user_id"] = d->user_id;
    object["user_nickname"] = d->user_nickname;
    object["user_avatar"] = d->user_avatar;
    object["login_id"] = d->login_id;
    object["os"] = d->os;
    object["version_code"] = d->version_code;
    object["sdk"] = d->sdk;
    object["device"] = d->device;
    object["channel"] = d->channel;
    object["room_name"] = d->room_name;
    // The field holds JSON as text; parsing it nests the value, so [1,2] is written as an array
    // and not as a quoted string.
    Json::Value privilege;
    parseJson(d->privilege, privilege); // empty or not JSON: null
    object["privilege"] = privilege;
    object["role"] = d->role;
    return jsonToText(object);
}

void User::setUser_extend(const std::string &value)
{
    // This raw text stays when it is not JSON, or while no user id is known. With {"user_id":
    // "u1", "role": 1} the setters below replace it by a text built from the fields.
    d->user_extend = value;
    Json::Value root;
    if (!parseJson(value, root))
        return;
    std::string text;
    if (readText(root, "user_id", text))
        setUserId(text);
    // The setter runs only after a successful read, because the shared local otherwise still holds
    // the previous member's value.
    if (readText(root, "user_nickname", text))
        setUserNickName(text);
    readText(root, "user_avatar", d->user_avatar);
    if (readText(root, "login_id", text))
        setLoginId(text);
    const Json::Value &privilege = member(root, "privilege");
    // A missing or null privilege keeps the current one.
    if (!privilege.isNull())
        setPrivilege(jsonToText(privilege));
    int number = 0;
    if (readInt(root, "role", number))
        setRole(number);
    readText(root, "version_code", d->version_code);
    if (readText(root, "os", text))
        setOs(text);
    if (readText(root, "sdk", text))
        setSdk(text);
    // The sdk may come as a number: 31 is stored as "31".
    if (readInt(root, "sdk", number))
        setSdk(std::to_string(number));
    if (readText(root, "device", text))
        setDevice(text);
    readText(root, "channel", d->channel);
    readText(root, "room_name", d->room_name);
}

std::string User::getJson() const
{
    Json::Value object(Json::objectValue);
    object["room_sdk_id"] = d->room_sdk_id;
    object["session_extend"] = d->session_extend;
    object["session_id"] = d->session_id;
    // The stored text goes in as a string, so the user JSON is escaped inside this one.
    object["user_extend"] = d->user_extend;
    return jsonToText(object);
}

} // namespace zorvi
