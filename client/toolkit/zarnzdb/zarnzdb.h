/*
 * zarnzdb.h - the C API of the client session layer (libzarnzdb.a).
 *
 * A client program opens a TCP session with the database server zdbsd, runs extension functions of the
 * server by name (above all the SQL engine's execsql, sqlgetencoding and sqlgetobject), asks for the text
 * of a return code and closes the session. The functions bear the names of the in-process kernel
 * runtime's functions, but take a session handle first and their own records: a program links either
 * this library or the kernel runtime, never both.
 *
 * Return codes are signed 32-bit: odd is success, even and non-negative a non-fatal error, negative fatal.
 * A function that takes a session handle answers 0 when the handle is not a live session.
 *
 * The kernel operations (the remote kernel API) have one function each, ZdbName(session, arguments in the
 * kernel's order), built from the rows of the operation table (Zoptable.h explains the rows and the copy
 * rules of their text and byte results). A text result comes back by one of four rules:
 *   sized copy   a buffer and its i16 size: at most size - 1 characters and a NUL, whatever the code
 *   plain copy   a buffer alone: on an odd code the whole text and its NUL; the caller trusts the server's
 *                longest text to fit. Each such function has a companion ZdbNameN taking the buffer's
 *                size (i32) after the buffer, which copies at most size - 1 characters and a NUL.
 *   byte copy    a buffer and a pointer to its capacity: at most that many bytes, no terminator; the
 *                capacity then holds the bytes copied (0 for a capacity below 1)
 *   length copy  a buffer and an in/out i32 length: on an odd code a sized copy into length bytes; the
 *                length then holds the characters copied
 */
#ifndef ZARNZDB_H
#define ZARNZDB_H

#include <stddef.h>
#include <stdint.h>

#include "Zoptable.h"

#ifdef __cplusplus
class CZDB;
class CERRSTACK;
typedef CZDB* HZDB;
extern "C" {
#else
typedef struct CZDB* HZDB;
typedef struct CERRSTACK CERRSTACK;
#endif

/* Reserved return codes of the session layer. */
#define ZDB_RC_COMM_FAILURE ((int32_t)-2)        /* communication failure, or the session is broken */
#define ZDB_RC_BUSY ((int32_t)0x0FFFFFFE)        /* another exchange of this session is running */
#define ZDB_RC_BREAK_QUERY ((int32_t)0x0FFFFFFC) /* the server asks whether to break a long operation */
#define ZDB_RC_NOTIFY ((int32_t)0x0FFFFFFA)      /* the reply was a notification */
/* A request value does not fit its wire item (a text item holds at most 65535 bytes): nothing was sent,
   the session stays usable, and ZdbMessage gives the reason. */
#define ZDB_RC_ITEM_TOO_LONG ((int32_t)0x0FFFFFF8)

/* Break callback: answers the server's query during a long operation; 0 breaks it, any other value lets it
   go on. Notification callback: gets the notification's XML (length bytes, followed by one NUL that the
   length does not count) and may store an answer allocated with malloc, which the session sends and frees;
   without one the session answers <NOTIFY_RES OP="CONTINUE"/>. Both run on the calling thread, inside the
   operation. */
typedef int16_t (*ZdbBreakCallback)(int16_t query, void* context);
typedef int32_t (*ZdbNotifyCallback)(void* context, const char* xml, uint32_t length, char** answer);

/* The options mask every client program passes with an extension call (EXPORT_ALLOC | IEOPT_MEMORY). */
#define ZDB_EXPORT_OPTIONS 36u
/* Option value that runs a local filter library instead of calling the server. */
#define ZDB_EXPORT_LOCAL 8u

/* Trace flag word (SetTraceFlags); the top byte is the trace level (1 fatal .. 5 debug). */
#define ZC_TRACE_DATA 0x1u     /* dump every socket read and write of a traced connection */
#define ZC_TRACE_RC 0x10u      /* trace failed, busy and fatal return codes */
#define ZC_TRACE_HANDLE 0x100u /* trace calls with an invalid session handle */
#define ZC_TRACE_LEVEL(n) (((uint32_t)(n)&0xFFu) << 24)

/* Start block: where the server is and how to talk to it. Zero it, then fill it. */
typedef struct CommsBlock {
    CERRSTACK* errorStack;  /* the caller's error stack, or NULL for no error entries */
    char transportName[34]; /* carried for compatibility ("wsa11.dll"); never loaded */
    char host[130];         /* host name or address of the server */
    char service[34];       /* service name or port number, by default "pczdbs" */
    char clientInfo[134];   /* free text describing the client, sent with the login */
    uint32_t traceFlags;    /* trace flag word (ZC_TRACE_*) */
    uint32_t readTimeout;   /* seconds one exchange may take, reply included (low 16 bits, 0..32767) */
    uint32_t writeTimeout;  /* seconds one write may wait for buffer space (likewise) */
} CommsBlock;

/* Request record of one extension call (ZdbExport). Zero it, then fill it. */
typedef struct ExportBlock {
    uint32_t word1, word2, word3; /* sent and replaced by the reply's values; clients set 0 */
    char function[32];            /* name of the extension entry point, such as "execsql" */
    char secondName[36];          /* a second name sent unchanged; clients leave it empty */
    uint8_t* data;        /* input bytes; on return the reply's data (a heap block the caller frees) */
    int32_t dataLength;   /* input byte count; on return the reply's byte count */
    char* text;           /* input text; on return the reply's text (a heap block the caller frees) */
    int32_t textLength;   /* characters of text to send; on return the reply text's length */
    uint32_t blockSize;   /* rows per block, passed to the extension unchanged */
    uint32_t zdb_options; /* call options; clients pass ZDB_EXPORT_OPTIONS */
    uint32_t block;       /* block number asked for; on return the reply's block number */
    uint32_t status;      /* on return the extension's status (odd success, 3 more rows follow) */
    char message[256];    /* on return the extension's message */
} ExportBlock;

/* Session entry points. Blocks that replace the data or text pointers of an ExportBlock are freed by the
   caller with free(). */
int32_t ZdbStartZarn(HZDB* session, CommsBlock* block, const char* user, const char* password,
                     uint32_t appCode, uint32_t flags);
int32_t ZdbStopZarn(HZDB session, uint8_t logoff);
int32_t ZdbExport(HZDB session, ExportBlock* block);
int32_t ZdbLoadZud(HZDB session, const char* name, uint32_t* id);
int32_t ZdbMessage(HZDB session, uint32_t code, char* buffer, int16_t size);
int32_t ZdbXVersion(HZDB session, char* text1, int16_t size1, char* text2, int16_t size2, char* clientVersion,
                    int16_t size3);

/* Opening and closing sessions besides ZdbStartZarn and ZdbStopZarn: a session without a user (mode is
   passed to the server), an XML session, a close with the logoff flag, a close without it. */
int32_t ZdbBeginZdbs(HZDB* session, CommsBlock* block, uint8_t mode);
int32_t ZdbXmlInit(HZDB* session, CommsBlock* block);
int32_t ZdbEndZdbs(HZDB session, uint8_t logoff);
int32_t ZdbFreeHandle(HZDB session);
/* Callbacks (see the types above), liveness and the blocking hook. */
int32_t ZdbSetComforterContext(HZDB session, void* context);
int32_t ZdbSetNotifyCallback(HZDB session, ZdbNotifyCallback callback, void* context);
int32_t ZdbSetBlockingHook(HZDB session, uint8_t on);
int32_t ZdbPing(HZDB session);
/* The time-out of each later exchange of the session (the request, queued requests and the whole reply),
   in the start block's form; the start block's read time-out is the first. 1, or 0 for no live session. */
int32_t ZdbSetTimeout(HZDB session, uint32_t seconds);
/* An XML request: on an odd code *response receives a malloc block with the response and a NUL, freed
   with ZdbXmlFree. */
int32_t ZdbXmlApi(HZDB session, const char* request, char** response);
int32_t ZdbXmlFree(HZDB session, char* block);

/* The kernel operations whose C functions are not made from their rows alone. */
int32_t ZdbShellSymbol(HZDB session, char* symbol, int16_t size); /* through the session's symbol cache */
int32_t ZdbCallZud(HZDB session, uint32_t module, char* argument, int16_t size);
int32_t ZdbImport(HZDB session, ExportBlock* block);
/* recName and flags may be NULL; recName receives the whole text whatever the code ("" after a failure);
   ZdbGetBaseInfoN takes its size. */
int32_t ZdbGetBaseInfo(HZDB session, const char* base, char* recName, uint32_t* flags);
int32_t ZdbGetBaseInfoN(HZDB session, const char* base, char* recName, int32_t recNameSize, uint32_t* flags);
/* size x count bytes are read into (written from) the buffer; both counts are taken as signed 16-bit
   numbers of 0 to 32767 whose product is at most 65535. */
int32_t ZdbXReadFile(HZDB session, void* buffer, uint16_t size, uint16_t count, uint32_t file,
                     int16_t* length, uint32_t* value1, uint32_t* value2);
int32_t ZdbXWriteFile(HZDB session, const void* buffer, uint16_t size, uint16_t count, uint32_t file,
                      uint16_t* length, uint32_t* value);

/* Every other kernel operation, from the rows of the operation table. */
#define ZOP ZOP_PROTO
#include "ops/all.inc"
#undef ZOP

/* Error stack: a last-in-first-out list of failure entries "text\toperation\tsource". Every function
   accepts a NULL stack and then does nothing. */
CERRSTACK* ErrStackCreate(const char* application, const char* text2, const char* text3, const char* text4);
int32_t ErrStackDestroy(CERRSTACK* stack);
int32_t ErrStackPush(CERRSTACK* stack, const char* source, const char* operation, const char* text);
int32_t ErrStackPushSysErr(CERRSTACK* stack, const char* source, const char* operation, int32_t code);
size_t ErrStackPop(CERRSTACK* stack, char* buffer, size_t size);
int32_t ErrStackClear(CERRSTACK* stack);
size_t ErrStackGetText(CERRSTACK* stack, char* buffer, size_t size);

/* Process-wide trace flag word; every session open also sets it from its start block. */
void SetTraceFlags(uint32_t flags);
uint32_t GetTraceFlags(void);

#ifdef __cplusplus
}
#endif

#endif /* ZARNZDB_H */
