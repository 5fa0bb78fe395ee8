// user.cpp - handlers of the user, group and profile operations: checking users, creating and deleting
// them, passwords, system mode, the session's user, rights, profiles, groups and members.
//
// The kernel checks the rights of every one of them (only an administrator creates, deletes or changes
// other users and groups). Passwords arrive as scrambled blocks, are unscrambled by the decoder only to
// be handed to the kernel, which checks or hashes them, and are wiped with the call; none is logged or
// kept. The VMS user and the user and file manager texts answer "Operation not supported".
#include "zdbshandlers.h"

#include "zdbsargs.h"
#include "zdbsrtl64.h"
#include "zscramble.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The longest member list one str item carries.
constexpr uint32_t kMaxList = 65535;

std::string UserArg(const ZdbsCall& call, size_t i) {
    return ZdbsText(call, i, ZDB_MAX_USER_NAME, "user name", ZDB_E_NAME_LONG);
}

std::string GroupArg(const ZdbsCall& call, size_t i) {
    return ZdbsText(call, i, ZDB_MAX_GROUP_NAME, "group name", ZDB_E_NAME_LONG);
}

// The most characters of a password a block carries (a login sends its password in one).
constexpr size_t kMaxWirePassword = kZcScrambleMaxText;

// A password item as the kernel takes it: the call's own copy, wiped when the call ends. A block that does
// not carry its password whole (a longer password, or one not made as a client makes it) can never be
// checked against what is stored: setting it (setting) is refused, checking it fails like a wrong password.
const char* Password(const ZdbsCall& call, size_t i, bool setting) {
    if (call.Number(i) != 1) {
        if (setting)
            ZdbsRefuse(ZDB_E_LENGTH,
                       "A password may be at most " + std::to_string(kMaxWirePassword) + " characters long.");
        ZdbsRefuse(ZDB_E_LOGIN, "Invalid user name or password");
    }
    const std::string& text = call.Text(i);
    if (text.find('\0') != std::string::npos) ZdbsRefuse(ZDB_E_ARGUMENT, "The password holds a NUL byte.");
    return text.c_str();
}

// CheckUser (401): str user, pwd password -> str the stored name, u8 right 1, u8 right 2, u8 the profile's
// flag. A wrong pair answers ZDB_E_LOGIN without items.
int32_t CheckUser(ZdbsCall& call) {
    const std::string name = UserArg(call, 0);
    char user[ZDB_MAX_USER_NAME + 1] = "";
    std::memcpy(user, name.data(), name.size());
    uint8_t right1 = 0, right2 = 0, vms = 0;
    const int32_t rc = ZdbCheckUser(user, Password(call, 1, false), &right1, &right2, &vms);
    if (rc & 1) {
        call.PutStr(ZdbsFieldText(user, sizeof user));
        call.PutU8(right1);
        call.PutU8(right2);
        call.PutU8(vms);
    }
    return rc;
}

// CreateUser (403): str user, pwd password.
int32_t CreateUser(ZdbsCall& call) {
    return ZdbCreateUser(UserArg(call, 0).c_str(), Password(call, 1, true));
}

// DeleteUser (406): str user.
int32_t DeleteUser(ZdbsCall& call) {
    return ZdbDeleteUser(UserArg(call, 0).c_str());
}

// SetPassword (409): str user, pwd password.
int32_t SetPassword(ZdbsCall& call) {
    return ZdbSetPassword(UserArg(call, 0).c_str(), Password(call, 1, true));
}

// ChangePassword (410): pwd old password, pwd new password (of the session's user).
int32_t ChangePassword(ZdbsCall& call) {
    return ZdbChangePassword(Password(call, 0, false), Password(call, 1, true));
}

// SystemMode (415): pwd password of the session's user.
int32_t SystemMode(ZdbsCall& call) {
    return ZdbSystemMode(Password(call, 0, false));
}

// ZdbsUser (413): -> str the session's user.
int32_t ZdbsUser(ZdbsCall& call) {
    char user[ZDB_MAX_USER_NAME + 1] = "";
    int32_t length = int32_t(sizeof user);
    const int32_t rc = ZdbZdbsUser(user, &length);
    if (rc & 1) call.PutStr(ZdbsFieldText(user, sizeof user));
    return rc;
}

// GetUserRights (411): str user -> u8 right 1, u8 right 2.
int32_t GetUserRights(ZdbsCall& call) {
    uint8_t right1 = 0, right2 = 0;
    const int32_t rc = ZdbGetUserRights(UserArg(call, 0).c_str(), &right1, &right2);
    if (rc & 1) {
        call.PutU8(right1);
        call.PutU8(right2);
    }
    return rc;
}

// PutUserRights (412): u8 right 1, u8 right 2 of the user of the last GetUserRights.
int32_t PutUserRights(ZdbsCall& call) {
    return ZdbPutUserRights(uint8_t(call.Number(0)), uint8_t(call.Number(1)));
}

// GetUserProfile (416): str user -> the profile: str name, five str texts, str two bytes, u32, u32, u8 right
// 1, u8 right 2, u8 flag, u32 count, count u32 group numbers.
int32_t GetUserProfile(ZdbsCall& call) {
    ZdbUserProfile p{};
    const int32_t rc = ZdbGetUserProfile(UserArg(call, 0).c_str(), &p);
    if (!(rc & 1)) return rc;
    call.PutStr(ZdbsFieldText(p.name, sizeof p.name));
    call.PutStr(ZdbsFieldText(p.text2, sizeof p.text2));
    call.PutStr(ZdbsFieldText(p.text3, sizeof p.text3));
    call.PutStr(ZdbsFieldText(p.text4, sizeof p.text4));
    call.PutStr(ZdbsFieldText(p.text5, sizeof p.text5));
    call.PutStr(ZdbsFieldText(p.text6, sizeof p.text6));
    call.PutStr(std::string(reinterpret_cast<const char*>(p.bytes7), sizeof p.bytes7));
    call.PutU32(p.number8);
    call.PutU32(p.number9);
    call.PutU8(p.admin);
    call.PutU8(p.right2);
    call.PutU8(p.vmsEntry);
    const int32_t count = std::clamp(p.groupCount, 0, int32_t(ZDB_PROFILE_GROUPS));
    call.PutU32(uint32_t(count));
    for (int32_t i = 0; i < count; ++i)
        call.PutU32(uint32_t(p.groups[i]));
    return rc;
}

// PutUserProfile (417): str name (not stored: the profile is that of the last GetUserProfile), five str
// texts, str two bytes, u32, u32, u8 flag.
int32_t PutUserProfile(ZdbsCall& call) {
    ZdbUserProfile p{};
    ZdbsField(call, 1, p.text2, sizeof p.text2, "profile's second text", ZDB_E_LENGTH);
    ZdbsField(call, 2, p.text3, sizeof p.text3, "profile's third text", ZDB_E_LENGTH);
    ZdbsField(call, 3, p.text4, sizeof p.text4, "profile's fourth text", ZDB_E_LENGTH);
    ZdbsField(call, 4, p.text5, sizeof p.text5, "profile's fifth text", ZDB_E_LENGTH);
    ZdbsField(call, 5, p.text6, sizeof p.text6, "profile's sixth text", ZDB_E_LENGTH);
    const std::string& bytes = call.Text(6);
    if (bytes.size() > sizeof p.bytes7) ZdbsRefuse(ZDB_E_LENGTH, "The profile's bytes are more than two.");
    std::memcpy(p.bytes7, bytes.data(), bytes.size());
    p.number8 = call.Number(7);
    p.number9 = call.Number(8);
    p.vmsEntry = uint8_t(call.Number(9));
    return ZdbPutUserProfile(&p);
}

// CreateGroup (404), DeleteGroup (407): str group.
int32_t CreateGroup(ZdbsCall& call) {
    return ZdbCreateGroup(GroupArg(call, 0).c_str());
}

int32_t DeleteGroup(ZdbsCall& call) {
    return ZdbDeleteGroup(GroupArg(call, 0).c_str());
}

// GetGroup (421): str group -> u32 its number.
int32_t GetGroup(ZdbsCall& call) {
    int32_t number = 0;
    const int32_t rc = ZdbGetGroup(GroupArg(call, 0).c_str(), &number);
    if (rc & 1) call.PutU32(uint32_t(number));
    return rc;
}

// GetGroupName (420): u32 number -> str the group's name.
int32_t GetGroupName(ZdbsCall& call) {
    char group[ZDB_MAX_GROUP_NAME + 1] = "";
    const uint32_t number = call.Number(0);
    const int32_t rc = ZdbGetGroupName(number > uint32_t(INT32_MAX) ? 0 : int32_t(number), group);
    if (rc & 1) call.PutStr(ZdbsFieldText(group, sizeof group));
    return rc;
}

// AddMember (405), DeleteMember (408), CheckMember (402): str group, str user.
template <int32_t (*Kernel)(const char*, const char*)> int32_t Membership(ZdbsCall& call) {
    return Kernel(GroupArg(call, 0).c_str(), UserArg(call, 1).c_str());
}

// GetMembers (422): u32 room -> str the names of the members of the group last named by GetGroup or
// GetGroupName, each followed by a NUL, as many whole names as the room holds.
int32_t GetMembers(ZdbsCall& call) {
    const uint32_t room = std::min(call.Number(0), kMaxList);
    std::vector<char> list(room ? room : 1);
    int32_t length = int32_t(room);
    const int32_t rc = ZdbGetMembers(list.data(), &length);
    if (rc & 1)
        call.PutStr(std::string(list.data(), length > 0 && uint32_t(length) <= room ? size_t(length) : 0));
    return rc;
}

const ZdbsHandlerEntry kHandlers[] = {
    {401, ZdbsGuarded<CheckUser>},
    {402, ZdbsGuarded<Membership<ZdbCheckMember>>},
    {403, ZdbsGuarded<CreateUser>},
    {404, ZdbsGuarded<CreateGroup>},
    {405, ZdbsGuarded<Membership<ZdbAddMember>>},
    {406, ZdbsGuarded<DeleteUser>},
    {407, ZdbsGuarded<DeleteGroup>},
    {408, ZdbsGuarded<Membership<ZdbDeleteMember>>},
    {409, ZdbsGuarded<SetPassword>},
    {410, ZdbsGuarded<ChangePassword>},
    {411, ZdbsGuarded<GetUserRights>},
    {412, ZdbsGuarded<PutUserRights>},
    {413, ZdbsGuarded<ZdbsUser>},
    {415, ZdbsGuarded<SystemMode>},
    {416, ZdbsGuarded<GetUserProfile>},
    {417, ZdbsGuarded<PutUserProfile>},
    {420, ZdbsGuarded<GetGroupName>},
    {421, ZdbsGuarded<GetGroup>},
    {422, ZdbsGuarded<GetMembers>},
};

} // namespace

std::span<const ZdbsHandlerEntry> ZdbsUserHandlers() {
    return kHandlers;
}
