/*
 * Zoprecords.h - the parameter blocks: whole definition records that some kernel operations exchange.
 *
 * Each record exists twice: the fixed C layout a caller fills or receives (the parameter block, declared
 * here) and the object of packet items the session method sends or reads (its mirror, Zopblocks.h). Both,
 * their conversions and their wire order come from one field list per record, ZR_FIELDS_<record>(F), whose
 * entries F(kind, name, a, b) are, in wire order:
 *   TEXT   char[a], NUL-terminated          mirror CSTRING     wire str
 *   BYTES  uint8_t[a], opaque               mirror CPACKET     wire str
 *   NUMBER uint32_t                          the same           wire u32
 *   FLAG   int32_t                           the same           wire u8 (sign-extended when read)
 *   MFLAG  no place in the block             int32_t            wire u8 (sent as 0, dropped when read)
 *   BYTEINT int32_t                          the same           wire u8 (its low byte; read as 0..255)
 *   COUNT  int32_t count of the next list    the same           wire u32 (at most a; negative: none)
 *   UCOUNT uint32_t count of the next list   the same           wire u32 (at most a)
 *   TEXTS  char[a][b]: the counted entries   a CSTRINGs         count str items
 *   U32S   uint32_t[a]: the counted entries  a uint32_t         count u32 items
 * The client gives no meaning to the fields; names say what is known of them. C-compatible.
 */
#ifndef ZARNZDB_ZOPRECORDS_H
#define ZARNZDB_ZOPRECORDS_H

#include <stdint.h>

/* Entries of a cluster, entries of a user profile's list. */
#define ZDB_CLUSTER_ENTRIES 30
#define ZDB_CLUSTER_ENTRY_SIZE 18
#define ZDB_PROFILE_ENTRIES 100

/* Definition of a base or of a thesaurus (both use the same record). */
#define ZR_FIELDS_BaseSpec(F)                                                                                \
    F(TEXT, bafFile, 134, 0) /* "location:NAME.BAF" */                                                       \
    F(TEXT, bifFile, 134, 0) /* "location:NAME.BIF" */                                                       \
    F(TEXT, vifFile, 134, 0) /* "location:NAME.VIF" */                                                       \
    F(TEXT, file4, 134, 0)                                                                                   \
    F(TEXT, file5, 134, 0)                                                                                   \
    F(TEXT, name6, 34, 0)                                                                                    \
    F(TEXT, name7, 34, 0)                                                                                    \
    F(MFLAG, cAutoReorg, 0, 0)                                                                               \
    F(MFLAG, cAudit, 0, 0)                                                                                   \
    F(MFLAG, cLogDelete, 0, 0)                                                                               \
    F(TEXT, text8, 18, 0)                                                                                    \
    F(TEXT, language, 10, 0) /* "MUL", "CHI" ... */                                                          \
    F(TEXT, text10, 18, 0)                                                                                   \
    F(TEXT, text11, 18, 0)                                                                                   \
    F(TEXT, text12, 18, 0)                                                                                   \
    F(TEXT, text13, 18, 0)                                                                                   \
    F(TEXT, text14, 18, 0)                                                                                   \
    F(BYTES, bytes15, 4, 0)                                                                                  \
    F(TEXT, comment, 258, 0)                                                                                 \
    F(TEXT, text17, 258, 0)                                                                                  \
    F(NUMBER, number18, 0, 0)                                                                                \
    F(TEXT, name19, 34, 0)                                                                                   \
    F(TEXT, name20, 34, 0)

/* Definition record of one field. */
#define ZR_FIELDS_FieldSpec(F)                                                                               \
    F(TEXT, name, 18, 0)     /* the field's name: the key of GetFieldSpec and DeleteFieldSpec */             \
    F(TEXT, typeName, 18, 0) /* "STRING", "INTEGER", "NUMBER", "PHRASE", "TEXT", "DATE", "TIME" */           \
    F(TEXT, text3, 18, 0)                                                                                    \
    F(NUMBER, number4, 0, 0)                                                                                 \
    F(FLAG, cOrig, 0, 0)                                                                                     \
    F(FLAG, cRidField, 0, 0)                                                                                 \
    F(FLAG, cPattern, 0, 0)                                                                                  \
    F(FLAG, cFileRef, 0, 0)                                                                                  \
    F(FLAG, cPidField, 0, 0)                                                                                 \
    F(FLAG, cCounterField, 0, 0)                                                                             \
    F(FLAG, cPartField, 0, 0)                                                                                \
    F(NUMBER, number12, 0, 0) /* the second key of DeleteFieldSpec */                                        \
    F(NUMBER, number13, 0, 0)                                                                                \
    F(NUMBER, number14, 0, 0)                                                                                \
    F(NUMBER, number15, 0, 0)                                                                                \
    F(TEXT, description, 258, 0) /* "SQL: SERIAL" for a SERIAL column */                                     \
    F(TEXT, reference, 258, 0)   /* "table.column" of a foreign key */                                       \
    F(TEXT, text18, 34, 0)                                                                                   \
    F(TEXT, text19, 34, 0)                                                                                   \
    F(NUMBER, number20, 0, 0)

/* Access rights of a base. */
#define ZR_FIELDS_BaseAccess(F)                                                                              \
    F(FLAG, cAllAccess, 0, 0)                                                                                \
    F(FLAG, cSelAccess, 0, 0)                                                                                \
    F(BYTES, access, 1000, 0) /* one byte of access bits per field: field n at index n - 1 */                \
    F(TEXT, text4, 402, 0)                                                                                   \
    F(TEXT, text5, 402, 0)

/* A database cluster: up to 30 member entries and a text. */
#define ZR_FIELDS_ClusterSpec(F)                                                                             \
    F(COUNT, count, ZDB_CLUSTER_ENTRIES, 0)                                                                  \
    F(TEXTS, entries, ZDB_CLUSTER_ENTRIES, ZDB_CLUSTER_ENTRY_SIZE)                                           \
    F(TEXT, text, 258, 0)

/* The text separators. */
#define ZR_FIELDS_TextSepaSpec(F)                                                                            \
    F(BYTEINT, value1, 0, 0)                                                                                 \
    F(BYTEINT, value2, 0, 0)                                                                                 \
    F(BYTEINT, value3, 0, 0)                                                                                 \
    F(BYTEINT, value4, 0, 0)                                                                                 \
    F(TEXT, text5, 8, 0)                                                                                     \
    F(TEXT, text6, 8, 0)                                                                                     \
    F(TEXT, text7, 8, 0)                                                                                     \
    F(TEXT, text8, 16, 0)                                                                                    \
    F(TEXT, text9, 32, 0)                                                                                    \
    F(TEXT, text10, 64, 0)

/* A user profile (GetUserProfile reads all of it; PutUserProfile sends fewer fields). */
#define ZR_FIELDS_UserSpec(F)                                                                                \
    F(TEXT, text1, 62, 0)                                                                                    \
    F(TEXT, text2, 62, 0)                                                                                    \
    F(TEXT, text3, 62, 0)                                                                                    \
    F(TEXT, text4, 62, 0)                                                                                    \
    F(TEXT, text5, 22, 0)                                                                                    \
    F(TEXT, text6, 34, 0)                                                                                    \
    F(BYTES, bytes7, 2, 0)                                                                                   \
    F(NUMBER, number8, 0, 0)                                                                                 \
    F(NUMBER, number9, 0, 0)                                                                                 \
    F(FLAG, cUserManager, 0, 0)                                                                              \
    F(FLAG, cFileManager, 0, 0)                                                                              \
    F(FLAG, cVmsEntry, 0, 0)                                                                                 \
    F(UCOUNT, count, ZDB_PROFILE_ENTRIES, 0)                                                                 \
    F(U32S, list, ZDB_PROFILE_ENTRIES, 0)

/* The C layouts: plain records with natural alignment. */
#define ZR_C_TEXT(name, a, b) char name[a];
#define ZR_C_BYTES(name, a, b) uint8_t name[a];
#define ZR_C_NUMBER(name, a, b) uint32_t name;
#define ZR_C_FLAG(name, a, b) int32_t name;
#define ZR_C_MFLAG(name, a, b)
#define ZR_C_BYTEINT(name, a, b) int32_t name;
#define ZR_C_COUNT(name, a, b) int32_t name;
#define ZR_C_UCOUNT(name, a, b) uint32_t name;
#define ZR_C_TEXTS(name, a, b) char name[a][b];
#define ZR_C_U32S(name, a, b) uint32_t name[a];
#define ZR_C_FIELD(kind, name, a, b) ZR_C_##kind(name, a, b)

typedef struct BaseSpecBlock {
    ZR_FIELDS_BaseSpec(ZR_C_FIELD)
} BaseSpecBlock;
typedef struct FieldSpecBlock {
    ZR_FIELDS_FieldSpec(ZR_C_FIELD)
} FieldSpecBlock;
typedef struct BaseAccessBlock {
    ZR_FIELDS_BaseAccess(ZR_C_FIELD)
} BaseAccessBlock;
typedef struct ClusterSpecBlock {
    ZR_FIELDS_ClusterSpec(ZR_C_FIELD)
} ClusterSpecBlock;
typedef struct TextSepaSpecBlock {
    ZR_FIELDS_TextSepaSpec(ZR_C_FIELD)
} TextSepaSpecBlock;
typedef struct UserSpecBlock {
    ZR_FIELDS_UserSpec(ZR_C_FIELD)
} UserSpecBlock;

/* The wire kinds of a record, in the notation of the operation table (a counted list: "*kind"). */
#define ZR_K_TEXT " str"
#define ZR_K_BYTES " str"
#define ZR_K_NUMBER " u32"
#define ZR_K_FLAG " u8"
#define ZR_K_MFLAG " u8"
#define ZR_K_BYTEINT " u8"
#define ZR_K_COUNT " u32"
#define ZR_K_UCOUNT " u32"
#define ZR_K_TEXTS " *str"
#define ZR_K_U32S " *u32"
#define ZR_KIND_FIELD(kind, name, a, b) ZR_K_##kind
#define ZR_KINDS(record) ZR_FIELDS_##record(ZR_KIND_FIELD)

#endif /* ZARNZDB_ZOPRECORDS_H */
