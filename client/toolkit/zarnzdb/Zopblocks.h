// Zopblocks.h - the mirrors of the parameter blocks: each record of Zoprecords.h as the packet items the
// session methods send and read, with the conversions between a block and its mirror.
//
// The put conversion (block to mirror) takes each text up to its NUL but never past its field, each byte
// field whole, and caps the counted lists (a cluster's count at 30, signed; a profile's at 100, unsigned).
// The get conversion (mirror to block) copies each text with at most width - 1 characters and a NUL, each
// byte field with at most its width (the bytes beyond those received keep their contents), drops the
// mirror-only flags, and empties a cluster's entries at or beyond its count. The item functions send and
// read a mirror in its wire order: a flag as one byte (read back sign-extended), a text or byte field as
// a str item, a number as u32; a reply that ends early leaves the remaining fields at their defaults.
#ifndef ZARNZDB_ZOPBLOCKS_H
#define ZARNZDB_ZOPBLOCKS_H

#include "Cdata.h"
#include "Zoprecords.h"

#define ZR_M_TEXT(name, w, w2) CSTRING name;
#define ZR_M_BYTES(name, w, w2) CPACKET name;
#define ZR_M_NUMBER(name, w, w2) uint32_t name = 0;
#define ZR_M_FLAG(name, w, w2) int32_t name = 0;
#define ZR_M_MFLAG(name, w, w2) int32_t name = 0;
#define ZR_M_BYTEINT(name, w, w2) int32_t name = 0;
#define ZR_M_COUNT(name, w, w2) int32_t name = 0;
#define ZR_M_UCOUNT(name, w, w2) uint32_t name = 0;
#define ZR_M_TEXTS(name, w, w2) CSTRING name[w];
#define ZR_M_U32S(name, w, w2) uint32_t name[w] = {};
#define ZR_M_FIELD(kind, name, w, w2) ZR_M_##kind(name, w, w2)

struct BaseSpec {
    ZR_FIELDS_BaseSpec(ZR_M_FIELD)
};
struct FieldSpec {
    ZR_FIELDS_FieldSpec(ZR_M_FIELD)
};
struct BaseAccess {
    ZR_FIELDS_BaseAccess(ZR_M_FIELD)
};
struct ClusterSpec {
    ZR_FIELDS_ClusterSpec(ZR_M_FIELD)
};
struct TextSepaSpec {
    ZR_FIELDS_TextSepaSpec(ZR_M_FIELD)
};
struct UserSpec {
    ZR_FIELDS_UserSpec(ZR_M_FIELD)
};

#define ZR_DECLARE_CONVERSIONS(record)                                                                       \
    void PutConversion(const record##Block& block, record& mirror);                                          \
    void GetConversion(const record& mirror, record##Block& block);                                          \
    void PutItems(CPACKET& packet, const record& mirror);                                                    \
    void GetItems(CPACKET& packet, record& mirror);
ZR_DECLARE_CONVERSIONS(BaseSpec)
ZR_DECLARE_CONVERSIONS(FieldSpec)
ZR_DECLARE_CONVERSIONS(BaseAccess)
ZR_DECLARE_CONVERSIONS(ClusterSpec)
ZR_DECLARE_CONVERSIONS(TextSepaSpec)
ZR_DECLARE_CONVERSIONS(UserSpec)
#undef ZR_DECLARE_CONVERSIONS

// The keys a field definition record is looked up or deleted by: field 1 (GetFieldSpec), fields 1 and 12
// (DeleteFieldSpec).
void KeyConversion(const FieldSpecBlock& block, FieldSpec& mirror);
void DeleteKeyConversion(const FieldSpecBlock& block, FieldSpec& mirror);

#endif
