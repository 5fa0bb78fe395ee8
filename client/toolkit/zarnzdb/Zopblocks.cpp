// Zopblocks.cpp - the parameter blocks' conversions and wire items, made from their field lists, and the
// checks that their C layouts never move.
#include "Zopblocks.h"

#include <cstddef>
#include <cstring>

// The C layouts are part of the API: sizes and offsets stay as they are.
static_assert(sizeof(BaseSpecBlock) == 1448 && offsetof(BaseSpecBlock, name6) == 670 &&
                  offsetof(BaseSpecBlock, text8) == 738 && offsetof(BaseSpecBlock, language) == 756 &&
                  offsetof(BaseSpecBlock, bytes15) == 856 && offsetof(BaseSpecBlock, comment) == 860 &&
                  offsetof(BaseSpecBlock, number18) == 1376 && offsetof(BaseSpecBlock, name20) == 1414,
              "BaseSpecBlock layout");
// If a compiler or an edit to the field lists in Zoprecords.h changes a block's size or moves one
// of these fields, the build stops here, before any block built by a C caller can be read wrongly.
static_assert(sizeof(FieldSpecBlock) == 692 && offsetof(FieldSpecBlock, number4) == 56 &&
                  offsetof(FieldSpecBlock, cOrig) == 60 && offsetof(FieldSpecBlock, cPartField) == 84 &&
                  offsetof(FieldSpecBlock, number12) == 88 && offsetof(FieldSpecBlock, description) == 104 &&
                  offsetof(FieldSpecBlock, reference) == 362 && offsetof(FieldSpecBlock, text18) == 620 &&
                  offsetof(FieldSpecBlock, number20) == 688,
              "FieldSpecBlock layout");
static_assert(sizeof(BaseAccessBlock) == 1812 && offsetof(BaseAccessBlock, access) == 8 &&
                  offsetof(BaseAccessBlock, text4) == 1008 && offsetof(BaseAccessBlock, text5) == 1410,
              "BaseAccessBlock layout");
static_assert(sizeof(ClusterSpecBlock) == 804 && offsetof(ClusterSpecBlock, entries) == 4 &&
                  offsetof(ClusterSpecBlock, text) == 544,
              "ClusterSpecBlock layout");
static_assert(sizeof(TextSepaSpecBlock) == 152 && offsetof(TextSepaSpecBlock, text5) == 16 &&
                  offsetof(TextSepaSpecBlock, text8) == 40 && offsetof(TextSepaSpecBlock, text10) == 88,
              "TextSepaSpecBlock layout");
static_assert(sizeof(UserSpecBlock) == 732 && offsetof(UserSpecBlock, text5) == 248 &&
                  offsetof(UserSpecBlock, bytes7) == 304 && offsetof(UserSpecBlock, number8) == 308 &&
                  offsetof(UserSpecBlock, cUserManager) == 316 && offsetof(UserSpecBlock, count) == 328 &&
                  offsetof(UserSpecBlock, list) == 332,
              "UserSpecBlock layout");

namespace {

// The number of counted entries in use: a signed count at most cap (none when negative), or an unsigned
// one at most cap.
int Used(int32_t count, int cap) {
    // Bounds a signed count to the slots a list has. With cap 30, a count of 35 gives 30 and a
    // count of -4 gives 0. The list macros below loop to this result, so they never index past the
    // array.
    return count < 0 ? 0 : (count > cap ? cap : int(count));
}
int Used(uint32_t count, int cap) {
    // With cap 100, a count of 150 gives 100. The cap is cast to unsigned so the comparison stays
    // unsigned.
    return count > uint32_t(cap) ? cap : int(count);
}
int32_t Capped(int32_t count, int cap) {
    // Caps only from above, so a negative count passes through unchanged (-5 stays -5). Used then
    // treats it as an empty list.
    return count > cap ? cap : count;
}
uint32_t Capped(uint32_t count, int cap) {
    // Unsigned form of the same cap. With cap 100, a count of 150 is stored as 100.
    return count > uint32_t(cap) ? uint32_t(cap) : count;
}

} // namespace

// Put conversion: block to mirror.
#define ZR_PC_TEXT(name, w, w2) mirror.name = CSTRING(block.name, size_t(w));
// Takes all w bytes of the byte field, NULs included, because a byte field has no terminator.
#define ZR_PC_BYTES(name, w, w2) mirror.name = CPACKET(block.name, size_t(w));
#define ZR_PC_NUMBER(name, w, w2) mirror.name = block.name;
#define ZR_PC_FLAG(name, w, w2) mirror.name = block.name;
// Mirror-only flags have no counterpart in the C block, so a put conversion resets them to 0.
#define ZR_PC_MFLAG(name, w, w2) mirror.name = 0;
#define ZR_PC_BYTEINT(name, w, w2) mirror.name = block.name;
// The count is capped as it enters the mirror, so the list macros that follow see at most w
// entries.
#define ZR_PC_COUNT(name, w, w2) mirror.name = Capped(block.name, w);
#define ZR_PC_UCOUNT(name, w, w2) mirror.name = Capped(block.name, w);
// Reads mirror.count, the value the count field's own macro stores. The field list must therefore
// name it count and list it before this list. Every one of the w slots is written, and slots at or
// past the count become empty strings, so no text is left over from an earlier use of the mirror.
#define ZR_PC_TEXTS(name, w, w2)                                                                             \
    for (int i = 0; i < w; ++i)                                                                              \
        mirror.name[i] = i < Used(mirror.count, w) ? CSTRING(block.name[i], size_t(w2)) : CSTRING();
// Only the used slots are copied. Slots past the count keep whatever the mirror held before.
#define ZR_PC_U32S(name, w, w2)                                                                              \
    for (int i = 0; i < Used(mirror.count, w); ++i)                                                          \
        mirror.name[i] = block.name[i];
// Token pasting turns a field's kind into the macro of that kind. Each record's field list invokes
// it once per field, with the field's name, its width w and a second width w2 that only text lists
// use.
#define ZR_PC_FIELD(kind, name, w, w2) ZR_PC_##kind(name, w, w2)

// Get conversion: mirror to block.
#define ZR_GC_TEXT(name, w, w2) mirror.name.CopyTo(block.name, size_t(w));
// Copies at most w bytes into the block field.
#define ZR_GC_BYTES(name, w, w2) mirror.name.CopyTo(block.name, size_t(w));
#define ZR_GC_NUMBER(name, w, w2) block.name = mirror.name;
#define ZR_GC_FLAG(name, w, w2) block.name = mirror.name;
// Expands to nothing, since the block has no field for a mirror-only flag.
#define ZR_GC_MFLAG(name, w, w2)
#define ZR_GC_BYTEINT(name, w, w2) block.name = mirror.name;
// The count is capped again on the way out, so a mirror edited by hand cannot claim more entries
// than the block's list holds.
#define ZR_GC_COUNT(name, w, w2) block.name = Capped(mirror.name, w);
#define ZR_GC_UCOUNT(name, w, w2) block.name = Capped(mirror.name, w);
// Used entries get at most w2 - 1 characters and a NUL. Each slot past the count gets a leading
// NUL, which makes it an empty C string in the block.
#define ZR_GC_TEXTS(name, w, w2)                                                                             \
    for (int i = 0; i < w; ++i) {                                                                            \
        if (i < Used(mirror.count, w))                                                                       \
            mirror.name[i].CopyTo(block.name[i], size_t(w2));                                                \
        else                                                                                                 \
            block.name[i][0] = 0;                                                                            \
    }
// Only the slots up to the count are written, and the block's later slots are left untouched.
#define ZR_GC_U32S(name, w, w2)                                                                              \
    for (int i = 0; i < Used(mirror.count, w); ++i)                                                          \
        block.name[i] = mirror.name[i];
// Same dispatch as above, for the get conversion.
#define ZR_GC_FIELD(kind, name, w, w2) ZR_GC_##kind(name, w, w2)

// Put items: mirror to request.
#define ZR_PI_TEXT(name, w, w2) packet << mirror.name;
#define ZR_PI_BYTES(name, w, w2) packet << mirror.name;
#define ZR_PI_NUMBER(name, w, w2) packet << mirror.name;
// Only the low byte goes on the wire, so a flag of -1 is sent as 0xFF and a flag of 256 is sent as
// 0.
#define ZR_PI_FLAG(name, w, w2) packet << uint8_t(mirror.name & 0xFF);
#define ZR_PI_MFLAG(name, w, w2) packet << uint8_t(mirror.name & 0xFF);
#define ZR_PI_BYTEINT(name, w, w2) packet << uint8_t(mirror.name & 0xFF);
// Sent as a u32 item after the same cap, so the count on the wire matches the number of list
// entries that follow.
#define ZR_PI_COUNT(name, w, w2) packet << uint32_t(Capped(mirror.name, w));
// Already unsigned, so it is capped and sent without a cast.
#define ZR_PI_UCOUNT(name, w, w2) packet << Capped(mirror.name, w);
// Sends only the used entries. The reader learns how many to expect from the count item sent
// before them.
#define ZR_PI_TEXTS(name, w, w2)                                                                             \
    for (int i = 0; i < Used(mirror.count, w); ++i)                                                          \
        packet << mirror.name[i];
// Same rule for number lists: one u32 item per used slot, none after.
#define ZR_PI_U32S(name, w, w2)                                                                              \
    for (int i = 0; i < Used(mirror.count, w); ++i)                                                          \
        packet << mirror.name[i];
// Dispatch for the put items.
#define ZR_PI_FIELD(kind, name, w, w2) ZR_PI_##kind(name, w, w2)

// Get items: reply to mirror.
#define ZR_GI_TEXT(name, w, w2) packet >> mirror.name;
#define ZR_GI_BYTES(name, w, w2) packet >> mirror.name;
#define ZR_GI_NUMBER(name, w, w2) packet >> mirror.name;
// Reads one byte and sign-extends it, so 0xFF comes back as -1 and 0x01 as 1, which undoes the
// low-byte send above.
#define ZR_GI_FLAG(name, w, w2)                                                                              \
    {                                                                                                        \
        uint8_t b = 0;                                                                                       \
        packet >> b;                                                                                         \
        mirror.name = int32_t(int8_t(b));                                                                    \
    }
// A mirror-only flag is read back exactly like a flag.
#define ZR_GI_MFLAG ZR_GI_FLAG
// Unlike a flag, the byte is zero-extended, so 0xFF becomes 255.
#define ZR_GI_BYTEINT(name, w, w2)                                                                           \
    {                                                                                                        \
        uint8_t b = 0;                                                                                       \
        packet >> b;                                                                                         \
        mirror.name = int32_t(b);                                                                            \
    }
// The u32 item is taken as signed and then capped. With w = 30, 40 is stored as 30. The list
// macros read this stored value, so they consume at most 30 entries.
#define ZR_GI_COUNT(name, w, w2)                                                                             \
    {                                                                                                        \
        uint32_t n = 0;                                                                                      \
        packet >> n;                                                                                         \
        mirror.name = Capped(int32_t(n), w);                                                                 \
    }
// Unsigned counts are capped without reinterpretation. With w = 100, 150 is stored as 100.
#define ZR_GI_UCOUNT(name, w, w2)                                                                            \
    {                                                                                                        \
        uint32_t n = 0;                                                                                      \
        packet >> n;                                                                                         \
        mirror.name = Capped(n, w);                                                                          \
    }
// Reads as many texts as the capped count allows and empties the rest, so shorter replies leave no
// old entries behind.
#define ZR_GI_TEXTS(name, w, w2)                                                                             \
    for (int i = 0; i < w; ++i) {                                                                            \
        if (i < Used(mirror.count, w))                                                                       \
            packet >> mirror.name[i];                                                                        \
        else                                                                                                 \
            mirror.name[i] = CSTRING();                                                                      \
    }
// Reads one u32 per used slot. The slots after them keep their previous values.
#define ZR_GI_U32S(name, w, w2)                                                                              \
    for (int i = 0; i < Used(mirror.count, w); ++i)                                                          \
        packet >> mirror.name[i];
// Dispatch for the get items.
#define ZR_GI_FIELD(kind, name, w, w2) ZR_GI_##kind(name, w, w2)

// Defines the four functions of one record. Each expands the same field list with a different
// macro set, so all four walk the fields in the same order. That shared order is what keeps
// PutItems and GetItems matched on the wire.
#define ZR_DEFINE_CONVERSIONS(record)                                                                        \
    void PutConversion(const record##Block& block, record& mirror) {                                         \
        ZR_FIELDS_##record(ZR_PC_FIELD)                                                                      \
    }                                                                                                        \
    void GetConversion(const record& mirror, record##Block& block) {                                         \
        ZR_FIELDS_##record(ZR_GC_FIELD)                                                                      \
    }                                                                                                        \
    void PutItems(CPACKET& packet, const record& mirror) {                                                   \
        ZR_FIELDS_##record(ZR_PI_FIELD)                                                                      \
    }                                                                                                        \
    void GetItems(CPACKET& packet, record& mirror) {                                                         \
        ZR_FIELDS_##record(ZR_GI_FIELD)                                                                      \
    }

// One set of four functions for each record whose block layout is checked above.
ZR_DEFINE_CONVERSIONS(BaseSpec)
ZR_DEFINE_CONVERSIONS(FieldSpec)
ZR_DEFINE_CONVERSIONS(BaseAccess)
ZR_DEFINE_CONVERSIONS(ClusterSpec)
ZR_DEFINE_CONVERSIONS(TextSepaSpec)
ZR_DEFINE_CONVERSIONS(UserSpec)

void KeyConversion(const FieldSpecBlock& block, FieldSpec& mirror) {
    // Only the field-definition name, the key the lookup needs. Passing sizeof as the width stops
    // the text at its NUL or at the field's end, whichever comes first.
    mirror.name = CSTRING(block.name, sizeof block.name);
}

// The delete key is the name plus number12. No other field is converted.
void DeleteKeyConversion(const FieldSpecBlock& block, FieldSpec& mirror) {
    mirror.name = CSTRING(block.name, sizeof block.name);
    // The number is copied as it stands, with no cap.
    mirror.number12 = block.number12;
}
