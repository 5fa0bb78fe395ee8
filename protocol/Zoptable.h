/*
 * Zoptable.h - the notation of the operation table: one row per kernel operation, written once in the row
 * files ops/ *.inc and read by everything (the C prototypes, the session methods and C functions, the
 * table the tests and the server read).
 *
 * A row is
 *   ZOP(form, Name, opcode, tag, "entry", labels, (parameters), (request items), (reply items))
 * form       API        session method CZDB::Name and C function ZdbName, both made from the row
 *            APIN       the same, plus ZdbNameN: the C function of a plain copy with its buffer's size
 *            METHOD     session method only: the operation has no C function
 *            OWN_C      session method made from the row, C function written by hand
 *            OWN        session method and C function written by hand (the row describes the wire)
 *            OWN_METHOD session method written by hand, no C function
 * tag        source tag of the error entries: KIT1, KIT2, EXT, INT or PRIV
 * "entry"    the operation name in error entries
 * labels     ZL_* bits below, or 0 for the plain pattern
 * parameters in the order of the C function; each names one C argument (or two: a buffer and its size)
 *            and gives the session method's parameter for it:
 *              u8_in u16_in u32_in (x)       by value, sent
 *              u8_out u16_out u32_out (x)    a pointer: sent when the request names it, set from the reply
 *              text_in (x)                   const char*, a CSTRING in the method
 *              text_len_in (x, n)            const char* of at most n characters (i32)
 *              bytes_in (x, n)               const void* and an i16 count, a CPACKET in the method
 *              sized_out / sized_io (x, n)   char* and an i16 size: sized copy whatever the rc; _io sends
 *                                            the buffer's text first (read within its size)
 *              plain_out (x)                 char*: plain copy on an odd rc (form APIN)
 *              plain_len_out (x, n)          the same, and its length into the u32* n
 *              length_out (x, n)             char* and an in/out i32* n: length copy on an odd rc
 *              bytes_out (x, n)              void* and an in/out i16* n: byte copy whatever the rc; the
 *                                            method takes the capacity as u16 n (sent by the request)
 *              bytes_out32 (x, n)            void* and an in/out i32* n: byte copy on an odd rc; u32 n
 *              block_in / block_out (T, x)   a parameter block T##Block and its mirror T
 *              block_io (T, x)               block_out whose key (field 1) is sent
 *              block_key (T, x)              only the record's keys go to the method; nothing comes back
 *              callback (x)                  a break callback
 *            and for the session method alone: m_text m_bytes (const CDATA&), m_string (CSTRING&),
 *            m_packet (CPACKET&), m_lstring (CLSTRING&), m_u32s (const uint32_t*), m_array (const
 *            uint32_t**), m_export (ExportData&)
 * items      in wire order, each naming a method parameter (or a member of one):
 *              u8 u16 u32 (x), str (x), pwd (x) (the 33-byte scrambled block of a password), long (x),
 *              long_text (x) (a long item of a text and its NUL), rec (T, x) (every field of a record),
 *              checked (x, n) (n u32 of an array whose address is checked), and in replies array (count,
 *              x, n) (a kept array of entries of n u32), list (x) (a kept reply handing out one str per
 *              call), capped (x, n) (a str of at most the capacity n that went out; a longer one is a
 *              broken reply), cleared (x) (sets *x to 0, no wire item) and comforter (x) (installs the break
 *              callback, no wire item).
 * A row whose item names a parameter the row does not have, or one of the wrong kind, does not compile.
 * C-compatible: the public header builds the C prototypes from the rows.
 */
#ifndef ZARNZDB_ZOPTABLE_H
#define ZARNZDB_ZOPTABLE_H

#include "Zoppp.h"
#include "Zoprecords.h"

/* Source tags of the session layer's error entries. */
#define ZC_SRC_PRIV ".\\zarnzdb\\Czdbpriv"
#define ZC_SRC_KIT1 ".\\zarnzdb\\Czdbkit1"
#define ZC_SRC_KIT2 ".\\zarnzdb\\Czdbkit2"
#define ZC_SRC_EXT ".\\zarnzdb\\CZDBEXT"
#define ZC_SRC_INT ".\\zarnzdb\\Czdbint"
#define ZOP_TAG_PRIV ZC_SRC_PRIV
#define ZOP_TAG_KIT1 ZC_SRC_KIT1
#define ZOP_TAG_KIT2 ZC_SRC_KIT2
#define ZOP_TAG_EXT ZC_SRC_EXT
#define ZOP_TAG_INT ZC_SRC_INT

/* Forms of a row. */
#define ZOPF_API 1
#define ZOPF_APIN 2
#define ZOPF_METHOD 3
#define ZOPF_OWN_C 4
#define ZOPF_OWN 5
#define ZOPF_OWN_METHOD 6

/* Labels: how an operation differs from the plain pattern (gate, one exchange, reply read on an odd rc,
   "Communication Error" on a negative rc). */
#define ZL_NONFATAL 0x1u       /* the reply is read on every rc that is not negative */
#define ZL_ANY_RC 0x2u         /* the reply is read after every call; no reply reads as an empty one */
#define ZL_LONG 0x4u           /* some items are long items */
#define ZL_BREAK_LOOP 0x8u     /* the server's break queries are answered until the final reply */
#define ZL_NOTIFY_LOOP 0x10u   /* the server's notifications are answered until the final reply */
#define ZL_DEFERRED 0x20u      /* queued, sent before the session's next exchange; its reply is dropped */
#define ZL_CHECKED_ARRAY 0x40u /* an array argument is checked before anything is sent */
#define ZL_LOCAL_HOOK 0x80u    /* the command is offered to the local command hook first */
#define ZL_KEPT_ARRAY 0x100u   /* the reply's entries are kept in an array the session owns */
#define ZL_KEPT_REPLY 0x200u   /* the reply is kept and handed out one item per call */
#define ZL_PASSWORD 0x400u     /* a password travels as its scrambled block */
#define ZL_VERSION 0x800u      /* the reply must hold a minimum of bytes (ZL_VERSION_CHECK) */
#define ZL_CACHE_CLEAR 0x1000u /* the symbol cache is emptied once the request went out */
#define ZL_COMFORTER 0x2000u   /* an odd rc installs the break callback */
/* Modifiers of the session layer's own (not labels of the wire pattern). */
#define ZL_BUSY_ZEROES 0x10000u /* with ZL_NONFATAL: a call refused unsent reads an empty reply */
#define ZL_OWN_TEXTS 0x20000u   /* some negative codes push a text of the operation's own */
#define ZL_READ_1_OR_3 0x40000u /* the reply is read only on rc 1 and 3 */
#define ZL_GATE_SILENT 0x80000u /* a refused gate pushes no error entry */
/* The version check with its minimum of reply bytes (kept in the top byte). */
#define ZL_VERSION_CHECK(bytes) (ZL_VERSION | ((unsigned)(bytes) << 24))
#define ZL_LABEL_BITS 0xFFFFFFu

/* ------------------------------------------------------------------------------------- C prototypes */

/* A parameter's C arguments, each with a leading comma (the session handle comes first). */
#define ZA_CDECL(p) ZA_CDECL_##p
#define ZA_CDECL_u8_in(x) , uint8_t x
#define ZA_CDECL_u16_in(x) , uint16_t x
#define ZA_CDECL_u32_in(x) , uint32_t x
#define ZA_CDECL_u8_out(x) , uint8_t* x
#define ZA_CDECL_u16_out(x) , uint16_t* x
#define ZA_CDECL_u32_out(x) , uint32_t* x
#define ZA_CDECL_text_in(x) , const char* x
#define ZA_CDECL_text_len_in(x, n) , const char *x, int32_t n
#define ZA_CDECL_bytes_in(x, n) , const void *x, int16_t n
#define ZA_CDECL_sized_out(x, n) , char *x, int16_t n
#define ZA_CDECL_sized_io(x, n) , char *x, int16_t n
#define ZA_CDECL_plain_out(x) , char* x
#define ZA_CDECL_plain_len_out(x, n) , char *x, uint32_t *n
#define ZA_CDECL_length_out(x, n) , char *x, int32_t *n
#define ZA_CDECL_bytes_out(x, n) , void *x, int16_t *n
#define ZA_CDECL_bytes_out32(x, n) , void *x, int32_t *n
#define ZA_CDECL_block_in(T, x) , const T##Block* x
#define ZA_CDECL_block_out(T, x) , T##Block* x
#define ZA_CDECL_block_io(T, x) , T##Block* x
#define ZA_CDECL_block_key(T, x) , const T##Block* x
#define ZA_CDECL_callback(x) , ZdbBreakCallback x

/* The same for the sized companion of a plain copy: the buffer is followed by its size (i32). */
#define ZA_NDECL(p) ZA_NDECL_##p
#define ZA_NDECL_u8_in ZA_CDECL_u8_in
#define ZA_NDECL_u16_in ZA_CDECL_u16_in
#define ZA_NDECL_u32_in ZA_CDECL_u32_in
#define ZA_NDECL_u8_out ZA_CDECL_u8_out
#define ZA_NDECL_u16_out ZA_CDECL_u16_out
#define ZA_NDECL_u32_out ZA_CDECL_u32_out
#define ZA_NDECL_text_in ZA_CDECL_text_in
#define ZA_NDECL_text_len_in ZA_CDECL_text_len_in
#define ZA_NDECL_bytes_in ZA_CDECL_bytes_in
#define ZA_NDECL_sized_out ZA_CDECL_sized_out
#define ZA_NDECL_sized_io ZA_CDECL_sized_io
#define ZA_NDECL_plain_out(x) , char *x, int32_t x##Size
#define ZA_NDECL_plain_len_out(x, n) , char *x, int32_t x##Size, uint32_t *n
#define ZA_NDECL_length_out ZA_CDECL_length_out
#define ZA_NDECL_bytes_out ZA_CDECL_bytes_out
#define ZA_NDECL_bytes_out32 ZA_CDECL_bytes_out32
#define ZA_NDECL_block_in ZA_CDECL_block_in
#define ZA_NDECL_block_out ZA_CDECL_block_out
#define ZA_NDECL_block_io ZA_CDECL_block_io
#define ZA_NDECL_block_key ZA_CDECL_block_key
#define ZA_NDECL_callback ZA_CDECL_callback

#define ZOP_PROTO(form, Name, opcode, tag, entry, labels, params, req, rep) ZOP_PROTO_##form(Name, params)
#define ZOP_PROTO_API(Name, params) int32_t Zdb##Name(HZDB session ZP_EACH(ZA_CDECL, params));
#define ZOP_PROTO_APIN(Name, params)                                                                         \
    ZOP_PROTO_API(Name, params)                                                                              \
    int32_t Zdb##Name##N(HZDB session ZP_EACH(ZA_NDECL, params));
#define ZOP_PROTO_METHOD(Name, params)
#define ZOP_PROTO_OWN_C(Name, params)
#define ZOP_PROTO_OWN(Name, params)
#define ZOP_PROTO_OWN_METHOD(Name, params)

/* ------------------------------------------------------------------------------------------- kinds */

/* An item's wire kinds in the table's notation, each with a leading blank. */
#define ZI_KIND(i) ZI_KIND_##i
#define ZI_KIND_u8(x) " u8"
#define ZI_KIND_u16(x) " u16"
#define ZI_KIND_u32(x) " u32"
#define ZI_KIND_str(x) " str"
#define ZI_KIND_pwd(x) " pwd"
#define ZI_KIND_long(x) " long"
#define ZI_KIND_long_text(x) " long"
#define ZI_KIND_rec(T, x) ZR_KINDS(T)
#define ZI_KIND_checked(x, n) ZI_KIND_U32X_##n
#define ZI_KIND_array(count, x, n) ZI_KIND_ARRAY_##n
#define ZI_KIND_list(x) " list(str)"
#define ZI_KIND_capped(x, n) " str"
#define ZI_KIND_cleared(x) ""
#define ZI_KIND_comforter(x) ""
#define ZI_KIND_ARRAY_2 " u32 *(u32 u32)"
#define ZI_KIND_ARRAY_3 " u32 *(u32 u32 u32)"
#define ZI_KIND_U32X_31                                                                                      \
    " u32 u32 u32 u32 u32 u32 u32 u32 u32 u32 u32 u32 u32 u32 u32 u32 u32 u32 u32 u32 u32 u32 u32 u32 u32 "  \
    "u32 "                                                                                                   \
    "u32 u32 u32 u32 u32"

#endif /* ZARNZDB_ZOPTABLE_H */
