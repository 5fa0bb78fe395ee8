// Zopdecl.h - the session methods of the operation table's rows: their parameters, as the session object
// CZDB declares them (Czdb.h includes every row with ZOP_DECLARE inside its class).
#ifndef ZARNZDB_ZOPDECL_H
#define ZARNZDB_ZOPDECL_H

#include "Zopblocks.h"
#include "Zoptable.h"

// A parameter's session-method parameters, each with a leading comma.
#define ZA_MDECL(p) ZA_MDECL_##p
#define ZA_MDECL_u8_in(x) , uint8_t x
#define ZA_MDECL_u16_in(x) , uint16_t x
#define ZA_MDECL_u32_in(x) , uint32_t x
#define ZA_MDECL_u8_out(x) , uint8_t* x
#define ZA_MDECL_u16_out(x) , uint16_t* x
#define ZA_MDECL_u32_out(x) , uint32_t* x
#define ZA_MDECL_text_in(x) , const CDATA& x
#define ZA_MDECL_text_len_in(x, n) , const CDATA& x
#define ZA_MDECL_bytes_in(x, n) , const CDATA& x
#define ZA_MDECL_sized_out(x, n) , CSTRING& x
#define ZA_MDECL_sized_io(x, n) , CSTRING& x
#define ZA_MDECL_plain_out(x) , CSTRING& x
#define ZA_MDECL_plain_len_out(x, n) , CSTRING& x
#define ZA_MDECL_length_out(x, n) , CSTRING& x
#define ZA_MDECL_bytes_out(x, n) , CPACKET &x, uint16_t n
#define ZA_MDECL_bytes_out32(x, n) , CPACKET &x, uint32_t n
#define ZA_MDECL_block_in(T, x) , const T& x
#define ZA_MDECL_block_out(T, x) , T& x
#define ZA_MDECL_block_io(T, x) , T& x
#define ZA_MDECL_block_key(T, x) , const T& x
#define ZA_MDECL_callback(x) , ZdbBreakCallback x
#define ZA_MDECL_m_text(x) , const CDATA& x
#define ZA_MDECL_m_bytes(x) , const CDATA& x
#define ZA_MDECL_m_string(x) , CSTRING& x
#define ZA_MDECL_m_packet(x) , CPACKET& x
#define ZA_MDECL_m_lstring(x) , CLSTRING& x
#define ZA_MDECL_m_u32s(x) , const uint32_t* x
#define ZA_MDECL_m_array(x) , const uint32_t** x
#define ZA_MDECL_m_export(x) , ExportData& x

// The session method of a row; the rows written by hand declare their own.
#define ZOP_DECLARE(form, Name, opcode, tag, entry, labels, params, req, rep) ZOP_DECLARE_##form(Name, params)
#define ZOP_DECLARE_API(Name, params) int32_t Name(ZP_DROP1(ZP_EACH(ZA_MDECL, params)));
#define ZOP_DECLARE_APIN ZOP_DECLARE_API
#define ZOP_DECLARE_METHOD ZOP_DECLARE_API
#define ZOP_DECLARE_OWN_C ZOP_DECLARE_API
#define ZOP_DECLARE_OWN(Name, params)
#define ZOP_DECLARE_OWN_METHOD(Name, params)

#endif
