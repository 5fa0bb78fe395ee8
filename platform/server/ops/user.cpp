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

// CheckUser: the stored name, right 1, right 2 and the profile's flag of a user and password. A wrong pair
// answers ZDB_E_LOGIN without items.
int32_t CheckUser(ZdbsCall& call) {
    const ZdbsIn<zop::row::CheckUser> in(call);
    const std::string name = UserArg(call, in.Index<"user">());
    char user[ZDB_MAX_USER_NAME + 1] = "";
    std::memcpy(user, name.data(), name.size());
    uint8_t right1 = 0, right2 = 0, vms = 0;
    const int32_t rc =
        ZdbCheckUser(user, Password(call, in.Index<"password">(), false), &right1, &right2, &vms);
    if (rc & 1) {
        call.PutStr(ZdbsFieldText(user, sizeof user));
        call.PutU8(right1);
        call.PutU8(right2);
        call.PutU8(vms);
    }
    return rc;
}

int32_t CreateUser(ZdbsCall& call) {
    const ZdbsIn<zop::row::CreateUser> in(call);
    return ZdbCreateUser(UserArg(call, in.Index<"user">()).c_str(),
                         Password(call, in.Index<"password">(), true));
}

int32_t DeleteUser(ZdbsCall& call) {
    const ZdbsIn<zop::row::DeleteUser> in(call);
    return ZdbDeleteUser(UserArg(call, in.Index<"user">()).c_str());
}

int32_t SetPassword(ZdbsCall& call) {
    const ZdbsIn<zop::row::SetPassword> in(call);
    return ZdbSetPassword(UserArg(call, in.Index<"user">()).c_str(),
                          Password(call, in.Index<"password">(), true));
}

// ChangePassword: the session's user's old and new password.
int32_t ChangePassword(ZdbsCall& call) {
    const ZdbsIn<zop::row::ChangePassword> in(call);
    return ZdbChangePassword(Password(call, in.Index<"password1">(), false),
                             Password(call, in.Index<"password2">(), true));
}

// SystemMode: confirms the password of the session's user.
int32_t SystemMode(ZdbsCall& call) {
    const ZdbsIn<zop::row::SystemMode> in(call);
    return ZdbSystemMode(Password(call, in.Index<"password">(), false));
}

// ZdbsUser: the session's user.
int32_t ZdbsUser(ZdbsCall& call) {
    char user[ZDB_MAX_USER_NAME + 1] = "";
    int32_t length = int32_t(sizeof user);
    const int32_t rc = ZdbZdbsUser(user, &length);
    if (rc & 1) call.PutStr(ZdbsFieldText(user, sizeof user));
    return rc;
}

// GetUserRights: a user's two rights; the user becomes the one PutUserRights changes.
int32_t GetUserRights(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetUserRights> in(call);
    uint8_t right1 = 0, right2 = 0;
    const int32_t rc = ZdbGetUserRights(UserArg(call, in.Index<"user">()).c_str(), &right1, &right2);
    if (rc & 1) {
        call.PutU8(right1);
        call.PutU8(right2);
    }
    return rc;
}

// PutUserRights: the rights of the user of the last GetUserRights.
int32_t PutUserRights(ZdbsCall& call) {
    const ZdbsIn<zop::row::PutUserRights> in(call);
    return ZdbPutUserRights(uint8_t(in.Number<"right1">()), uint8_t(in.Number<"right2">()));
}

// GetUserProfile: a user's profile, in the order of its record's fields (right 1 and 2 in the manager
// flags, the group numbers in the list); the user becomes the one PutUserProfile changes.
int32_t GetUserProfile(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetUserProfile> in(call);
    ZdbUserProfile p{};
    const int32_t rc = ZdbGetUserProfile(UserArg(call, in.Index<"user">()).c_str(), &p);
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

// PutUserProfile: the profile of the user of the last GetUserProfile (its first text, the name, is not
// stored).
int32_t PutUserProfile(ZdbsCall& call) {
    const ZdbsIn<zop::row::PutUserProfile> in(call);
    ZdbUserProfile p{};
    ZdbsField(call, in.Index<"text2">(), p.text2, sizeof p.text2, "profile's second text", ZDB_E_LENGTH);
    ZdbsField(call, in.Index<"text3">(), p.text3, sizeof p.text3, "profile's third text", ZDB_E_LENGTH);
    ZdbsField(call, in.Index<"text4">(), p.text4, sizeof p.text4, "profile's fourth text", ZDB_E_LENGTH);
    ZdbsField(call, in.Index<"text5">(), p.text5, sizeof p.text5, "profile's fifth text", ZDB_E_LENGTH);
    ZdbsField(call, in.Index<"text6">(), p.text6, sizeof p.text6, "profile's sixth text", ZDB_E_LENGTH);
    const std::string& bytes = in.Text<"bytes7">();
    if (bytes.size() > sizeof p.bytes7) ZdbsRefuse(ZDB_E_LENGTH, "The profile's bytes are more than two.");
    std::memcpy(p.bytes7, bytes.data(), bytes.size());
    p.number8 = in.Number<"number8">();
    p.number9 = in.Number<"number9">();
    p.vmsEntry = uint8_t(in.Number<"cVmsEntry">());
    return ZdbPutUserProfile(&p);
}

int32_t CreateGroup(ZdbsCall& call) {
    const ZdbsIn<zop::row::CreateGroup> in(call);
    return ZdbCreateGroup(GroupArg(call, in.Index<"group">()).c_str());
}

int32_t DeleteGroup(ZdbsCall& call) {
    const ZdbsIn<zop::row::DeleteGroup> in(call);
    return ZdbDeleteGroup(GroupArg(call, in.Index<"group">()).c_str());
}

// GetGroup: a group's number; the group becomes the current one.
int32_t GetGroup(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetGroup> in(call);
    int32_t number = 0;
    const int32_t rc = ZdbGetGroup(GroupArg(call, in.Index<"group">()).c_str(), &number);
    if (rc & 1) call.PutU32(uint32_t(number));
    return rc;
}

// GetGroupName: the name of the group of a number; the group becomes the current one.
int32_t GetGroupName(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetGroupName> in(call);
    char group[ZDB_MAX_GROUP_NAME + 1] = "";
    const uint32_t number = in.Number<"number">();
    const int32_t rc = ZdbGetGroupName(number > uint32_t(INT32_MAX) ? 0 : int32_t(number), group);
    if (rc & 1) call.PutStr(ZdbsFieldText(group, sizeof group));
    return rc;
}

// AddMember, DeleteMember, CheckMember: a group, then a user.
template <class Row, int32_t (*Kernel)(const char*, const char*)> int32_t Membership(ZdbsCall& call) {
    const ZdbsIn<Row> in(call);
    return Kernel(GroupArg(call, in.template Index<"name1">()).c_str(),
                  UserArg(call, in.template Index<"name2">()).c_str());
}

// GetMembers: the names of the members of the group last named by GetGroup or GetGroupName, each followed
// by a NUL, as many whole names as the room (the capacity asked for) holds.
int32_t GetMembers(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetMembers> in(call);
    const uint32_t room = std::min(in.Number<"size">(), kMaxList);
    std::vector<char> list(room ? room : 1);
    int32_t length = int32_t(room);
    const int32_t rc = ZdbGetMembers(list.data(), &length);
    if (rc & 1)
        call.PutStr(std::string(list.data(), length > 0 && uint32_t(length) <= room ? size_t(length) : 0));
    return rc;
}

const ZdbsHandlerEntry kHandlers[] = {
    ZDBS_SERVE(CheckUser),
    ZDBS_SERVE_AS(CheckMember, Membership<zop::row::CheckMember, ZdbCheckMember>),
    ZDBS_SERVE(CreateUser),
    ZDBS_SERVE(CreateGroup),
    ZDBS_SERVE_AS(AddMember, Membership<zop::row::AddMember, ZdbAddMember>),
    ZDBS_SERVE(DeleteUser),
    ZDBS_SERVE(DeleteGroup),
    ZDBS_SERVE_AS(DeleteMember, Membership<zop::row::DeleteMember, ZdbDeleteMember>),
    ZDBS_SERVE(SetPassword),
    ZDBS_SERVE(ChangePassword),
    ZDBS_SERVE(GetUserRights),
    ZDBS_SERVE(PutUserRights),
    ZDBS_SERVE(ZdbsUser),
    ZDBS_SERVE(SystemMode),
    ZDBS_SERVE(GetUserProfile),
    ZDBS_SERVE(PutUserProfile),
    ZDBS_SERVE(GetGroupName),
    ZDBS_SERVE(GetGroup),
    ZDBS_SERVE(GetMembers),
};

} // namespace

std::span<const ZdbsHandlerEntry> ZdbsUserHandlers() {
    return kHandlers;
}
