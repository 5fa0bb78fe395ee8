// zprotocol.h - constants of the client wire protocol, shared by the session layer and the server zdbsd.
//
// A frame is a u32 total (the payload length plus the 4 bytes of the total itself) and the payload.
// A request payload is u8 group ('T' call, 'N' answer to a notification), u16 opcode, argument items;
// a reply payload is u8 kind ('T' reply, 'N' notification), u16 opcode, u32 return code, str text,
// out-values. A liveness ping is the frame 05 00 00 00 'P', answered by a 7-byte frame whose fifth byte
// is 'P'. All integers are little-endian. Each operation's number is its row's (zop::code, Zoprows.h).
#ifndef ZARNZDB_ZPROTOCOL_H
#define ZARNZDB_ZPROTOCOL_H

#include <cstddef>
#include <cstdint>

namespace zproto {

constexpr uint8_t kGroupCall = 'T';
constexpr uint8_t kGroupNotify = 'N';
constexpr uint8_t kPing = 'P';

// The largest frame either side accepts (the total field); a larger total is refused before anything is
// allocated for it.
constexpr uint32_t kMaxFrame = 256u * 1024u * 1024u;

// The reply code with which the server asks, in the middle of a long operation, whether to break it; the
// reply carries a u16 query and the client answers with a u16 (0: break, else go on) under the same
// opcode.
constexpr int32_t kRcBreakQuery = 0x0FFFFFFC;

// Client version texts sent with a start request: the current form and the old form a server that
// refuses the current one (-4) is retried with.
constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 3;
constexpr int kVersionBuild = 250;

// Bit of the StartZarn flags that asks for the user name to be scrambled like the password.
constexpr uint32_t kStartScrambleUser = 1;

} // namespace zproto

#endif
