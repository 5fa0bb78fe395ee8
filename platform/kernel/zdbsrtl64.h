/*
 * zdbsrtl64.h - the in-process kernel runtime of the ZDBS database server.
 *
 * This is the C interface that the SQL engine (libzqlcore.so), the server console (zarnisqls) and the
 * database server (zdbsd) call in their own process. The library behind it, libzdbsrtl64.so, keeps bases,
 * fields, records, users and access rights durably in SQLite and runs the CCL search orders.
 *
 * Conventions that hold for every function:
 * - Results are signed 32-bit codes: odd is success, 0 or even positive a failure or condition whose text
 *   ZdbMessage gives, negative a fatal failure. The codes are the ZDB_* constants below.
 * - Handles (record controls, cursors, control records) are opaque 8-byte values. A handle variable must
 *   be 0 before the call that creates it; every call checks the handle it gets, so a stale handle or one of
 *   another session answers ZDB_E_HANDLE, never a crash.
 * - Texts are C strings in the session's character set. An output buffer comes with a 32-bit length that
 *   holds its room in bytes (terminator included) on entry and the length written (without terminator) on
 *   return. Functions whose callers pass no room write at most the documented number of bytes.
 * - NULL pointers, negative lengths and over-long names are refused with an even code.
 * - Blocks handed out by the kernel are released by the matching kernel call (ZdbDeallocate,
 *   ZdbFreeIntegrityRules); the texts QueryRCS returns stay the kernel's and live as long as the session.
 * - No function lets a C++ exception out.
 *
 * Sessions and the kernel home
 * - A kernel session belongs to the thread that opened it with ZdbStartZarn: every other function works
 *   on the calling thread's session. The database server runs one connection per thread and opens one
 *   session on each connection's thread; a program that links the runtime (the server console, tests)
 *   opens one session on its main thread. Sessions of one process share the open home; each session has
 *   its own SQLite connection, so sessions on different threads run at the same time.
 * - The kernel home is a directory: <home>/data/kernel.db holds everything (SQLite in WAL mode; a change is
 *   on disk when the call that made it returns), <home>/conf/zdbs.conf holds the NAME=value settings,
 *   <home>/bases is the default table location (the symbol ZARNSQL_BASES).
 * - Which home: ZdbOpenHome(dir, 0) opens dir explicitly (zdbsd --home dir). When no home is open,
 *   ZdbStartZarn opens the home named by the setting ZDBS_HOME: the environment variable, else the value
 *   ZDBS_HOME in section [HKEY_LOCAL_MACHINE\SOFTWARE\Pelmor\ZARNsystem] of the registry file named by
 *   ZARN_REGISTRY (default /etc/zarn/registry.ini).
 * - Creating a home (zdbsd --init): ZdbOpenHome(dir, ZDB_HOME_CREATE) creates the directory layout and the
 *   database. Its first administrator is taken from the settings ZDBS_ADMIN_USER and ZDBS_ADMIN_PASSWORD
 *   (environment first, then <home>/conf/zdbs.conf); there is no built-in user or password, so creation
 *   is refused while either is unset. Only a salted hash of the password is stored. The home records the
 *   character set of its text, named by the setting ZDBS_CHARS when it is made (default LA1); every later
 *   open uses the recorded set, and one whose environment or <home>/conf/zdbs.conf names another set is
 *   refused with ZDB_E_CHARSET. A home made before homes recorded their set takes ZDBS_CHARS as it finds
 *   it.
 *
 * Settings the kernel reads (the environment first, then <home>/conf/zdbs.conf, or /etc/ZARNrcs when the
 * home has no settings file):
 *   ZDBS_HOME, ZDBS_ADMIN_USER, ZDBS_ADMIN_PASSWORD (creation only), ZDBS_VERSION (the version text
 *   ZdbVersion answers, default "3.4-0"; "3.3-9" selects the engine's old order path; a session may
 *   override it with UpdateRCS), ZDBS_ZUD_DIR (directory of extension modules, default the directory of
 *   libzdbsrtl64.so), ZDBS_ZUD_MODULES (module files searched for an extension function, separated by
 *   ';', default "libzqlcore.so"), ZDBS_MAX_SESSIONS (default 256), ZDBS_BUSY_TIMEOUT (milliseconds a
 *   call waits for another writer, default 10000), ZDBS_PAGE_CACHE_KB, ZDBS_LOGIN_HASHES, ZDBS_CHARS
 *   (character set of a new home, default "LA1"). zdbssettings.h holds every setting's unit, range and
 *   default; a value outside them is refused when a home is made or opened (ZDB_E_SETTING_VALUE).
 */
#ifndef ZDBSRTL64_H
#define ZDBSRTL64_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define ZDB_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define ZDB_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if defined(__GNUC__)
#define ZDB_API __attribute__((visibility("default")))
#else
#define ZDB_API
#endif

/* ------------------------------------------------------------------------------------------------------
 * Handles, limits and constants
 * ------------------------------------------------------------------------------------------------------ */

/* Opaque handle of a record control, a cursor or a control record. 0 means "none". */
typedef uint64_t ZdbHandle;

#define ZDB_MAX_BASE_NAME 59  /* characters of a base (table) name */
#define ZDB_MAX_FIELD_NAME 15 /* characters of a field (column) name */
#define ZDB_MAX_USER_NAME 63  /* characters of a user name */
#define ZDB_MAX_FIELDS 1000   /* fields of one base (the access record has one byte per field) */
#define ZDB_MAX_DAO_ORDER 399 /* characters of one order through the shell order record */
#define ZDB_STAMP_SIZE 25     /* bytes ZdbBaseStatus writes into each of its two date buffers, at most */
#define ZDB_INFO_SIZE 33      /* bytes ZdbSessionInfo and ZdbBaseInfo write into their text buffer, at most */
#define ZDB_BASE_BUFFER 64    /* bytes ZdbGetRecordInSearchRis writes into its base name buffer, at most */

/* A search order: its characters through ZdbExecuteCcl, and the depth of its parentheses. A chain of one
   operator (A OR B OR C ...) adds no depth however long it is. */
#define ZDB_MAX_ORDER 65535
#define ZDB_MAX_CCL_NESTING 100

#define ZDB_FIELD_NAME_BUFFER 256       /* bytes ZdbCheckField may write into its name buffer, at most */
#define ZDB_MAX_STATUS_DEPTH 64         /* nesting of ZdbSaveStatus */
#define ZDB_MAX_ITEM 32000              /* bytes of one item or paragraph */
#define ZDB_MAX_PHRASE 1024             /* bytes of one PHRASE (short character) item */
#define ZDB_MAX_BLOB (64 * 1024 * 1024) /* bytes of one binary (STRING) value */
#define ZDB_MAX_GROUP_NAME 63           /* characters of a group name */
#define ZDB_MAX_PASSWORD 1024           /* bytes of a password */
#define ZDB_PROFILE_GROUPS 100          /* group numbers a user profile lists, at most */
#define ZDB_CLUSTER_MEMBERS 30          /* databases of one cluster */
#define ZDB_MAX_CLUSTER_NAME 59         /* characters of a cluster name */

/* Field types as ZdbCheckField reports them; the names are those of the field definition record. */
#define ZDB_TYPE_TEXT 1    /* "TEXT": paragraphs of lines */
#define ZDB_TYPE_PHRASE 3  /* "PHRASE": short character items */
#define ZDB_TYPE_INTEGER 9 /* "INTEGER" */
#define ZDB_TYPE_NUMBER 10 /* "NUMBER": decimal digits with an optional point */
#define ZDB_TYPE_DATE 11   /* "DATE": a calendar date in the session's date form */
#define ZDB_TYPE_TIME 12   /* "TIME": h:mm[:ss] */
#define ZDB_TYPE_STRING 14 /* "STRING": binary large value */

/* Field flags as ZdbCheckField reports them. */
#define ZDB_FLAG_PART 4       /* the field belongs to the part records, not to the record head */
#define ZDB_FLAG_UNIQUE 8     /* no two records hold the same value (the key field is unique too) */
#define ZDB_FLAG_MANDATORY 16 /* a record must hold a value (the key field is mandatory too) */
#define ZDB_FLAG_UTF8 32      /* text whose values travel in replies converted to UTF-8, base64-coded */

/* Access modes of ZdbSetBase. */
#define ZDB_MODE_READ 1
#define ZDB_MODE_WRITE 3
#define ZDB_MODE_DELETE 6

/* Modes of ZdbCheckBase. */
#define ZDB_CHECK_USE 1    /* the base exists and may be read; ZdbGetIntegrityRules answers for it */
#define ZDB_CHECK_ACCESS 3 /* the base exists and becomes the base of ZdbGetDbAccess/ZdbPutDbAccess */

/* Kinds of ZdbBaseInfo. */
#define ZDB_INFO_EXISTS 2    /* odd when the base exists; text = its name, number = its record count */
#define ZDB_INFO_KEY_FIELD 3 /* odd when the base has a key field; text = its name, number = its number */
#define ZDB_INFO_FIELDS 4    /* number = the highest field number; text is not written */
#define ZDB_INFO_REFERENCED                                                                                  \
    5 /* odd when no other base's foreign key refers to the base (it may be deleted);                        \
         ZDB_E_BASE_REFERENCED otherwise; text = the referencing base's name */
#define ZDB_INFO_DEFINITIONS                                                                                 \
    6 /* odd when the base exists; text = the home's definition stamp in decimal, which every change of a    \
         definition, access right or user moves (so a base's definition is unchanged while it stands);       \
         number = its low 31 bits */

/* Items of ZdbSessionInfo. */
#define ZDB_SESSION_DATEFORM 2 /* number = date form (1..17), text = its separators, e.g. "--" */
#define ZDB_SESSION_CHARSET                                                                                  \
    10 /* number = character-set code (1 LA1, 2 LA2, 3 LA3, 16 UTF-8, 17 CHI,                                \
          18 GBK, 20 SJI), text = its three-letter name */

/* Modes of ZdbLoadStatus. */
#define ZDB_STATUS_PEEK 1    /* restore the newest saved status and keep it saved */
#define ZDB_STATUS_DROP 2    /* forget the newest saved status without restoring it */
#define ZDB_STATUS_RESTORE 3 /* restore the newest saved status and forget it */

/* Scopes of QueryRCS (bits; 7 looks everywhere, in this order). */
#define ZDB_RCS_SESSION 1 /* values set with UpdateRCS in this session */
#define ZDB_RCS_SYMBOL 2  /* the kernel's symbols, such as ZARNSQL_BASES */
#define ZDB_RCS_SYSTEM 4  /* system settings: environment, then the settings file */

/* Modes of ZdbStrNormalize (bits). */
#define ZDB_NORM_TRIM 1     /* remove white space at both ends */
#define ZDB_NORM_COLLAPSE 2 /* replace each run of white space by one blank */
#define ZDB_NORM_FOLD 4     /* fold letters to upper case, as searches compare them */

/* Flags of ZdbOpenHome. */
#define ZDB_HOME_CREATE 1 /* create the home when it does not exist yet */
/* With ZDB_HOME_CREATE: the new home's administrator logs in over the network, whose login block carries
 * a password of at most ZDB_MAX_NETWORK_PASSWORD bytes; a longer one is refused (ZDB_E_ADMIN_SETTINGS)
 * before anything is made. */
#define ZDB_HOME_NETWORK_ADMIN 2
#define ZDB_MAX_NETWORK_PASSWORD 32

/* Kinds of integrity rules. */
#define ZDB_RULE_FOREIGN_KEY 1
/* Referential actions of foreign keys. */
#define ZDB_ACTION_RESTRICT 1
#define ZDB_ACTION_CASCADE 2
#define ZDB_ACTION_NO_ACTION 3
#define ZDB_ACTION_SET_NULL 4
#define ZDB_ACTION_SET_DEFAULT 5

/* ------------------------------------------------------------------------------------------------------
 * Result codes. Texts: ZdbMessage.
 * ------------------------------------------------------------------------------------------------------ */
#define ZDB_DONE 1     /* success */
#define ZDB_DONE_NEW 3 /* success: ZdbGetBaseDef opened a new definition */
#define ZDB_NO_MORE 0  /* no further row, line, control record or hit */

#define ZDB_E_NULL 402             /* a required pointer is NULL */
#define ZDB_E_LENGTH 404           /* a length is negative or out of range */
#define ZDB_E_NAME_LONG 406        /* a name is too long */
#define ZDB_E_NAME 408             /* a name is empty or holds characters that are not allowed */
#define ZDB_E_HANDLE 410           /* the handle is not a live handle of this session */
#define ZDB_E_BUFFER 412           /* the output buffer is too small */
#define ZDB_E_ARGUMENT 414         /* an argument value (mode, kind, position) is not allowed */
#define ZDB_E_NO_SESSION 416       /* the calling thread has no kernel session */
#define ZDB_E_SESSION_OPEN 418     /* the calling thread already has a kernel session */
#define ZDB_E_NOT_IMPLEMENTED 420  /* the operation is not implemented */
#define ZDB_E_NOMEM 422            /* out of memory */
#define ZDB_E_INTERNAL 424         /* internal kernel failure */
#define ZDB_E_STATUS 426           /* no saved status to restore, or too many saved */
#define ZDB_E_SETTING 428          /* the setting cannot be stored */
#define ZDB_E_LOGIN 502            /* invalid user name or password */
#define ZDB_E_ACCESS 504           /* the user has no right for this */
#define ZDB_E_HOME 506             /* the kernel home cannot be opened or created */
#define ZDB_E_HOME_INIT 508        /* the kernel home is not initialised */
#define ZDB_E_HOME_EXISTS 510      /* the kernel home exists already */
#define ZDB_E_ADMIN_SETTINGS 512   /* ZDBS_ADMIN_USER / ZDBS_ADMIN_PASSWORD are needed to create a home */
#define ZDB_E_HOME_OPEN 514        /* another home is open, or sessions are still open */
#define ZDB_E_BUSY 516             /* another writer holds the database for too long */
#define ZDB_E_STORAGE 518          /* the storage failed (disk full, I/O error) */
#define ZDB_E_CHARSET 520          /* ZDBS_CHARS names another character set than the home's, or none known */
#define ZDB_E_SETTING_VALUE 522    /* a setting holds a value it does not take (zdbssettings.h) */
#define ZDB_E_OUTCOME_UNKNOWN 524  /* a sync of the log failed: the statement's changes may be lost */
#define ZDB_E_NO_BASE 602          /* the base does not exist */
#define ZDB_E_BASE_EXISTS 604      /* the base exists already */
#define ZDB_E_NO_DEFINITION 606    /* no current base definition (ZdbGetBaseDef first) */
#define ZDB_E_DEFINITION 608       /* the base definition record is invalid */
#define ZDB_E_BASE_UNAVAILABLE 610 /* the base cannot be used by this session */
#define ZDB_E_NO_FIELD 612         /* the field does not exist */
#define ZDB_E_FIELD_SPEC 614       /* the field definition record is invalid */
#define ZDB_E_FIELD_TYPE 616       /* unknown field type name */
#define ZDB_E_TOO_MANY_FIELDS 618  /* more than ZDB_MAX_FIELDS fields */
#define ZDB_E_NO_USER 620          /* the user does not exist */
#define ZDB_E_NO_ACCESS_BASE 622   /* no base chosen for access rights (ZdbCheckBase mode 3 first) */
#define ZDB_E_FIELD_CHANGE 624     /* a field's type cannot change while the base holds records */
#define ZDB_E_FOREIGN_KEY 626      /* invalid foreign key: unknown field, base or action */
#define ZDB_E_DEFAULT 628          /* the default value does not fit the field's type */
#define ZDB_E_BASE_REFERENCED 630  /* a foreign key of another base refers to the base */
#define ZDB_E_USER_EXISTS 632      /* the user exists already */
#define ZDB_E_NO_GROUP 634         /* the group does not exist, or no group has been named */
#define ZDB_E_GROUP_EXISTS 636     /* the group exists already */
#define ZDB_E_NOT_MEMBER 638       /* the user is not a member of the group */
#define ZDB_E_LAST_ADMIN 640       /* the change would leave the home without an administrator */
#define ZDB_E_USER_OWNS 642        /* the user owns databases or clusters */
#define ZDB_E_NO_CLUSTER 644       /* the cluster does not exist, or no cluster definition is current */
#define ZDB_E_NO_BASE_SET 702      /* the record control has no base (ZdbSetBase first) */
#define ZDB_E_NO_RECORD 704        /* the record does not exist */
#define ZDB_E_NOT_LOADED 706       /* the record control holds no record */
#define ZDB_E_READ_ONLY 708        /* the record control is open for reading only */
#define ZDB_E_NO_PART 710          /* the part record does not exist */
#define ZDB_E_POSITION 712         /* no item or paragraph at this position */
#define ZDB_E_MANDATORY 714        /* a mandatory field is empty */
#define ZDB_E_UNIQUE 716           /* the value exists already in a unique field */
#define ZDB_E_INTEGER 718          /* the value is not an integer */
#define ZDB_E_NUMBER 720           /* the value is not a number */
#define ZDB_E_DATE 722             /* the value is not a date in the session's date form */
#define ZDB_E_TIME 724             /* the value is not a time h:mm[:ss] */
#define ZDB_E_TOO_LONG 726         /* the value is too long for the field */
#define ZDB_E_NOT_BINARY 728       /* the field is not a binary (STRING) field */
#define ZDB_E_FIELD_ACCESS 732     /* the user has no right on this field */
#define ZDB_E_LIMIT 734            /* too many parts or items in one record */
#define ZDB_E_NO_REFERENCED 736    /* a foreign key's value is held by no record of the referenced base */
#define ZDB_E_REFERENCED 738       /* other records refer to the value (RESTRICT, NO ACTION) */
#define ZDB_E_CCL_SYNTAX 802       /* malformed CCL order */
#define ZDB_E_NO_SEARCH 804        /* no such search set */
#define ZDB_E_ORDER_LONG 806       /* the CCL order is longer than allowed */
#define ZDB_E_NO_SEARCH_BASE 808   /* no base is open for searching */
#define ZDB_E_NO_HITS 810          /* the FIND order found fewer records than DEFINE FIND MINHITS asks for */
#define ZDB_E_SEARCH_LIMIT 812     /* the order would make more rows or comparisons than a search may */
#define ZDB_E_BROKEN 814           /* the search was broken off through the session's progress hook */
#define ZDB_E_NO_MODULE 1002       /* no extension module provides the name */
#define ZDB_E_MODULE_UNSAFE 1006   /* the module file may be changed by other users; not loaded */
#define ZDB_E_MODULE_LOAD 1008     /* the module file cannot be loaded */
#define ZDB_E_DELETED 2882         /* the record of this hit has been deleted */
#define ZDB_E_TOO_MANY_SESSIONS 26114 /* too many sessions, try again later */

/* ------------------------------------------------------------------------------------------------------
 * Records exchanged with the kernel
 * ------------------------------------------------------------------------------------------------------ */

/* Base definition record (ZdbGetBaseDef, ZdbPutBaseDef): 1440 bytes. The caller zero-fills it before
 * ZdbGetBaseDef; the kernel fills it for an existing base and leaves it as given for a new one. Texts must
 * end within their field; keyField may fill all 16 bytes. */
typedef struct ZdbBaseDef {
    char baseFile[132];       /* "location:NAME.BAF" */
    char indexFile[132];      /* "location:NAME.BIF" */
    char vocabularyFile[132]; /* "location:NAME.VIF" */
    char name[64];            /* filled by the kernel: the base's name; ignored on store */
    char owner[64];           /* filled by the kernel: the user who owns the base; ignored on store */
    char reserved1[224];
    uint8_t autoReorg; /* kept as given */
    uint8_t audit;     /* kept as given */
    uint8_t logDelete; /* kept as given */
    uint8_t reserved2;
    char reserved3[16];
    char language[4]; /* language code, such as "MUL" */
    char reserved4[52];
    char keyField[16]; /* name of the key (primary-key) field, "" when none; may lack its terminator */
    char reserved5[20];
    char description[256];
    char comment[256];
    int32_t recordCount; /* filled by the kernel; ignored on store */
    int32_t fieldCount;  /* filled by the kernel: highest field number; ignored on store */
    char reserved6[60];
} ZdbBaseDef;

/* Field definition record (ZdbGetFieldSpec, ZdbPutFieldSpec, ZdbPutDefaultValue): 660 bytes. */
typedef struct ZdbFieldSpec {
    char name[16];     /* at most ZDB_MAX_FIELD_NAME characters */
    char typeName[16]; /* "TEXT", "PHRASE", "INTEGER", "NUMBER", "DATE", "TIME" or "STRING" */
    char reserved1[16];
    int32_t indexed;    /* kept as given */
    uint8_t paragraphs; /* kept as given (1 for TEXT) */
    uint8_t primaryKey; /* 1: the field is the base's key field (unique and mandatory) */
    uint8_t reserved2;
    uint8_t foreignKey; /* 1: the field references another base (the rule comes from ZdbSetForeignKey) */
    uint8_t partField;  /* 1: the field belongs to the part records (ZDB_FLAG_PART) */
    uint8_t hasDefault; /* filled by the kernel: the field has a default value */
    uint8_t unique;     /* 1: unique (ZDB_FLAG_UNIQUE) */
    uint8_t utf8;       /* 1: UTF-8 text (ZDB_FLAG_UTF8) */
    uint8_t serial;     /* 1: the kernel numbers new records 1, 2, 3, ... in this field */
    uint8_t reserved3[3];
    int32_t reserved4;
    int32_t reserved5;
    int32_t mandatory; /* 1: mandatory (ZDB_FLAG_MANDATORY) */
    int32_t sortable;  /* kept as given */
    char description[256];
    char reference[256]; /* "table.column" of a foreign key, kept as given */
    char reserved6[64];
    int32_t fieldNumber; /* filled by the kernel; ignored on store */
} ZdbFieldSpec;

/* Access record of one user on one base (ZdbGetDbAccess, ZdbPutDbAccess): 1802 bytes. Rights bits: 1 read,
 * 2 write. tableRights apply to every field; a bit set in fieldMask makes that right field by field, from
 * fieldRights[n - 1] for field n. */
typedef struct ZdbAccess {
    uint8_t tableRights;
    uint8_t fieldMask;
    uint8_t fieldRights[1000];
    char user[400]; /* filled by the kernel: the user's name; ignored on store */
    char base[400]; /* filled by the kernel: the base's name; ignored on store */
} ZdbAccess;

/* User profile (ZdbGetUserProfile, ZdbPutUserProfile): 724 bytes. The texts, bytes and numbers marked "kept"
 * are the user's own and stored as given; the kernel gives them no meaning. */
typedef struct ZdbUserProfile {
    char name[64];     /* filled by the kernel: the user's name; ignored on store */
    char text2[62];    /* kept */
    char text3[62];    /* kept */
    char text4[62];    /* kept */
    char text5[22];    /* kept */
    char text6[34];    /* kept */
    uint8_t bytes7[2]; /* kept */
    uint32_t number8;  /* kept */
    uint32_t number9;  /* kept */
    uint8_t admin;     /* filled by the kernel: right 1, the user is an administrator; ignored on store */
    uint8_t right2;    /* filled by the kernel: right 2 (ZdbPutUserRights); ignored on store */
    uint8_t vmsEntry;  /* kept */
    uint8_t reserved;
    int32_t groupCount; /* filled by the kernel: groups of the user, at most ZDB_PROFILE_GROUPS listed */
    int32_t groups[ZDB_PROFILE_GROUPS]; /* their numbers (ZdbGetGroupName), ascending */
} ZdbUserProfile;

/* Database cluster (ZdbGetDbCluster, ZdbPutDbCluster): a named list of databases and a text. */
typedef struct ZdbCluster {
    int32_t count;                         /* members in use, 0 .. ZDB_CLUSTER_MEMBERS */
    char members[ZDB_CLUSTER_MEMBERS][64]; /* database names; each must exist when the cluster is stored */
    char text[256];                        /* kept */
    char name[64];                         /* filled by the kernel: the cluster's name; ignored on store */
    char owner[64];                        /* filled by the kernel: its owner; ignored on store */
} ZdbCluster;

/* Integrity rules (ZdbGetIntegrityRules): a kernel block holding a count and then count rules of 40 bytes
 * from offset 8; release it with ZdbFreeIntegrityRules. */
typedef struct ZdbIntegrityRule {
    int32_t kind;         /* ZDB_RULE_FOREIGN_KEY */
    int32_t deleteAction; /* ZDB_ACTION_* */
    int32_t updateAction; /* ZDB_ACTION_* */
    int32_t reserved;
    const char* field;    /* the referencing field of this base */
    const char* refBase;  /* the referenced base */
    const char* refField; /* the referenced field */
} ZdbIntegrityRule;

typedef struct ZdbIntegrityRules {
    int32_t count;
    int32_t reserved;
    /* count ZdbIntegrityRule records follow */
} ZdbIntegrityRules;

static inline const ZdbIntegrityRule* ZdbRuleAt(const ZdbIntegrityRules* rules, int32_t i) {
    return (const ZdbIntegrityRule*)((const char*)rules + sizeof(ZdbIntegrityRules) +
                                     (size_t)i * sizeof(ZdbIntegrityRule));
}

/* The shell's order record (ZdbShellDaoPtr, ZdbShellToDao): the order text from byte 0, its room in
 * bytes at offset 1200. */
typedef struct ZdbShellOrder {
    char order[1200];
    int32_t room;
    int32_t reserved;
} ZdbShellOrder;

/* Row of ZdbGetRows: items[0] = n items, items[1] = bytes of data, then n pairs (length, flags) from
 * items[2]. The data block holds the values back to back in item order; an item flagged
 * ZDB_ITEM_SEPARATOR is followed by one separator byte. Both blocks are released with ZdbDeallocate. */
#define ZDB_ITEM_VALUE 1       /* the item carries a value */
#define ZDB_ITEM_NULL 2        /* the value is NULL */
#define ZDB_ITEM_REFERENCE 4   /* with ZDB_ITEM_VALUE: the value is "table,RID,field", read it separately */
#define ZDB_ITEM_GROUP 8       /* the item starts the items of the next FIELD entry */
#define ZDB_ITEM_DELETED 32    /* the item belongs to a deleted record */
#define ZDB_ITEM_SEPARATOR 128 /* one separator byte follows the value */

/* Filter request record of an extension call (ZdbExport, the engine's exports): 392 bytes. */
#define EXPORT_ALLOC 32 /* the callee allocates the output data from the process heap */
#define IEOPT_FILE 1    /* data holds a file name to read from */
#define IEOPT_STREAM 2  /* data holds an open FILE stream to read from */
#define IEOPT_MEMORY 4  /* data holds the bytes themselves; the callee takes them over */

/* The most bytes the reply of one extension call may hold (data): what one frame of the wire protocol
 * carries besides the reply's other items. An extension stops building a reply that passes it and answers
 * ZDB_E_LENGTH with the message ZDB_TEXT_REPLY_TOO_LARGE and no data. */
#define ZDB_MAX_EXPORT_REPLY (256 * 1024 * 1024 - 4096)
#define ZDB_TEXT_REPLY_TOO_LARGE "Reply too large"

typedef struct FilterData {
    uint8_t head[24];      /* reserved for the caller */
    char functionName[64]; /* the extension function to call, such as "execsql" */
    char* data;            /* in: input data; out: the reply, a heap block the caller frees with free() */
    int32_t dataLength;    /* in: input length; out: reply length without terminator */
    int32_t reserved1;
    char* text;           /* the request text; on return it may name the kind of the reply */
    int32_t textLength;   /* length of the request text */
    int32_t blockSize;    /* rows per block */
    uint32_t zdb_options; /* the call's option mask, 36 = EXPORT_ALLOC | IEOPT_MEMORY */
    int32_t block;        /* block number */
    int32_t status;       /* result of the call, also the function's return value */
    char message[256];    /* message text, at most 255 characters */
    int32_t reserved2;
} FilterData;

/* ------------------------------------------------------------------------------------------------------
 * Session
 * ------------------------------------------------------------------------------------------------------ */

/* Opens the kernel home dir (NULL: the home named by ZDBS_HOME) for this process: ZDB_DONE, or
 * ZDB_DONE_NEW when ZDB_HOME_CREATE created it with its first administrator (see above). Opening the home
 * that is already open answers ZDB_DONE; another home while one is open answers ZDB_E_HOME_OPEN. The
 * settings are checked first (ZdbCheckSettings): a value refused there opens and makes nothing. */
ZDB_API int32_t ZdbOpenHome(const char* dir, uint32_t flags);
/* Checks every setting of the table of zdbssettings.h as this process would read it with the home dir
 * (NULL: the home named by ZDBS_HOME): ZDB_DONE, or ZDB_E_SETTING_VALUE for the first value the setting
 * does not take, with its name, its value, where it was found and what it takes in ZdbMessage's text. */
ZDB_API int32_t ZdbCheckSettings(const char* dir);
/* Closes the process's home. Refused with ZDB_E_HOME_OPEN while a session is open. */
ZDB_API int32_t ZdbCloseHome(void);
/* Calls report(argument, text) when the open home fails as a whole, on the thread that met the failure:
 * a sync of its log failed. Each statement whose commit that sync was to cover then answers
 * ZDB_E_OUTCOME_UNKNOWN, the home takes no change (ZDB_E_STORAGE) until its last session has ended, and
 * the next session opens it again from what is on the disk. NULL reports nothing. */
ZDB_API void ZdbSetFailureReport(void (*report)(void* argument, const char* text), void* argument);

/* Opens a session for the calling thread after checking user and password against the user table.
 * appCode and flags are recorded. Odd on success; ZDB_E_LOGIN for any wrong user or password. */
ZDB_API int32_t ZdbStartZarn(const char* user, const char* password, uint32_t appCode, uint32_t flags);
/* Ends the calling thread's session and releases everything it holds. */
ZDB_API int32_t ZdbStopZarn(uint8_t logoff);

/* The kernel's version text, such as "3.4-0". length: room in, length out. */
ZDB_API int32_t ZdbVersion(char* buffer, int32_t* length);
/* Session information of item ZDB_SESSION_*: a number and a text of at most ZDB_INFO_SIZE bytes. */
ZDB_API int32_t ZdbSessionInfo(int32_t item, char* value, int32_t* number);
/* The calling thread's session (a number no other session of the process has had) and the stamp of the
 * definitions it sees: the stamp moves whenever a definition, a right or a user changed since it was last
 * asked for (through any session or process), so that what a session learnt of its bases' definitions holds
 * while its stamp stays. base (may be NULL) is looked up as a reader looks it up, so that the statement
 * running now counts it as read (ZdbBeginChanges) as if it had read its definition. */
ZDB_API int32_t ZdbDefinitionsStamp(const char* base, uint64_t* session, uint64_t* stamp);
/* Saves the session's search status (current search set, search base, search options) on a stack. */
ZDB_API int32_t ZdbSaveStatus(void);
/* Restores or drops the newest saved status (ZDB_STATUS_*); RESTORE also drops the search sets made since
 * the save. */
ZDB_API int32_t ZdbLoadStatus(int32_t mode);
/* A session setting or symbol (scope: ZDB_RCS_* bits, 7 for all), NULL when unset. The text stays valid
 * until the session ends. Settings whose name holds "PASSWORD" are never answered. */
ZDB_API const char* QueryRCS(const char* name, int32_t scope);
/* Sets a session setting for the rest of the session (NULL value: unsets it). */
ZDB_API int32_t UpdateRCS(const char* name, const char* value);
/* The message text of a code (of the calling thread's last failure when it is that code, with detail).
 * length: room in, text length out. Odd when the code is known. Works without a session. */
ZDB_API int32_t ZdbMessage(int32_t code, char* buffer, int32_t* length);
/* Translates a three-letter command code (blank-padded) into the current shell's word in place: FIN FIND,
 * BAS BASE, SEL SELECT, FRL FROM, FTL TO, NOT NOT, RXX R, AND AND, ORX OR, WHR WHERE, DES DESC,
 * SFX SUBSELECT, DEF DEFINE, MIN MINHITS; the symbol CMI gives the century offset "-50". length: room in
 * (at least 17), word length out. An unknown code leaves the buffer as it was. */
ZDB_API int32_t ZdbShellSymbol(char* symbol, int32_t* length);
/* Sets the session's date form (1..17) and its separators (at most 32 characters; NULL keeps them). */
ZDB_API int32_t ZdbShellDefDateform(int32_t kind, const char* separators);
/* The current date in the session's date form, and the current time as hh:mm:ss. */
ZDB_API int32_t ZdbCurrentDate(char* date, int32_t* length);
ZDB_API int32_t ZdbCurrentTime(char* time, int32_t* length);
/* Normalises length bytes of text in place (ZDB_NORM_* bits); the text never grows. length out: the new
 * length. The text is terminated when room allows (length < the original length). */
ZDB_API int32_t ZdbStrNormalize(char* text, int32_t* length, int32_t mode);

/* ------------------------------------------------------------------------------------------------------
 * Searches
 * ------------------------------------------------------------------------------------------------------ */

/* Runs one CCL order (at most ZDB_MAX_ORDER characters). */
ZDB_API int32_t ZdbExecuteCcl(const char* order, uint32_t* value);
/* The session's order record for the old order path. */
ZDB_API int32_t ZdbShellDaoPtr(ZdbShellOrder** order);
/* Prepares the order held in the order record. */
ZDB_API int32_t ZdbShellToDao(ZdbShellOrder* order);
/* Runs the order that ZdbShellToDao prepared. */
ZDB_API int32_t ZdbDaoOrder(uint32_t* value);
/* The result of the last search order: its set number, the records with hits, a further number, and a
 * kernel text (valid until the next order) with its length. Any output pointer may be NULL. */
ZDB_API int32_t ZdbSearchResult(int32_t* set, int32_t* records, int32_t* value, const char** text,
                                int32_t* length);
/* The set number (0 in: the current search set) and its record count. */
ZDB_API int32_t ZdbGetSearch(int32_t* set, int32_t* records, int32_t* value);
/* count rows of search set from row first (1-based): an item array and a data block, see ZDB_ITEM_*. */
ZDB_API int32_t ZdbGetRows(int32_t set, int32_t first, int32_t count, int32_t** items, char** data);
/* Releases a block handed out by ZdbGetRows. */
ZDB_API int32_t ZdbDeallocate(void* block);

/* One result kept per session for its next call, so that the next block of a statement's rows is written
 * without its statement being looked at or searched again. ZdbKeepResult keeps the rows of set (0: none),
 * what the statement running now has read so far (each base with its count of changes as the statement's
 * snapshot showed it) and data, in place of the result kept before; only a statement (an extension call)
 * that has not changed anything keeps one, elsewhere nothing is kept (ZDB_E_ARGUMENT). release(data) frees
 * data when the result is dropped, replaced, found out of date or the session ends (also when it is not
 * kept); it runs on the session's thread or on the one that ends the session and must not call the kernel.
 * ZdbResumeResult answers the kept result while no base it read has changed since (its records, its
 * definition or its rights, through any session or process) nor the session's settings, date form or user:
 * *data its data and *set a new number of its set (0 when it kept none), whose rows are those the search
 * made, in their order; the bases count as read by the statement running now. Otherwise the kept result is
 * released and the call answers ZDB_E_NO_SEARCH. ZdbDropResult releases the kept result, if any. */
ZDB_API int32_t ZdbKeepResult(int32_t set, void* data, void (*release)(void*));
ZDB_API int32_t ZdbResumeResult(void** data, int32_t* set);
ZDB_API int32_t ZdbDropResult(void);

/* The progress hook of the calling thread's session. While an order of the session searches (ZdbExecuteCcl,
 * ZdbDaoOrder), the kernel counts the steps of the search (a step: one record, row, item or index entry
 * the search examines) and calls hook(context) after every interval steps of the order. The hook answers 0
 * to break the search off, anything else to go on. An order broken off answers ZDB_E_BROKEN and leaves
 * nothing behind: no set, and the current set, the last result and the search base as they were. The hook
 * runs inside the kernel's call on the caller's thread: it must neither call the kernel nor throw. A null
 * hook or an interval of 0 removes it; it stays set until then, or until the session ends. */
typedef int32_t (*ZdbProgressHook)(void* context);
ZDB_API int32_t ZdbSetProgressHook(ZdbProgressHook hook, void* context, uint32_t interval);

/* ------------------------------------------------------------------------------------------------------
 * Bases and definitions
 * ------------------------------------------------------------------------------------------------------ */

/* Information of kind ZDB_INFO_* on a base. text receives a name of at most 63 characters and its
 * terminator (the buffer must hold ZDB_BASE_BUFFER bytes); number the kind's number. */
ZDB_API int32_t ZdbBaseInfo(const char* base, int32_t kind, char* text, int32_t* number);
/* Checks a base for use (ZDB_CHECK_*). ZDB_E_BASE_UNAVAILABLE when the session may not use it. */
ZDB_API int32_t ZdbCheckBase(const char* base, int32_t mode);
/* The base's modification and index stamps in the session's date form with hh:mm:ss.mmm (millisecond
 * resolution), each into a buffer of ZDB_STAMP_SIZE bytes; value = record count. */
ZDB_API int32_t ZdbBaseStatus(const char* base, char* modified, char* indexed, int32_t* value);
/* Brings the base's index up to date at once and moves its index stamp. */
ZDB_API int32_t ZdbBatchLoadIndex(int32_t mode, const char* base, const char* text);
/* Starts a listing of control records; kind 1 lists the bases the session may read. */
ZDB_API int32_t ZdbShowControl(int32_t kind, int32_t value, const char* text, const char* text2);
/* The next control record of the listing (ZDB_NO_MORE at the end) in *control, a handle the kernel owns
 * and reuses: item 1 of field 44 is the base's name, item 1 of field 4 its owner. */
ZDB_API int32_t ZdbNextControl(ZdbHandle* control);
/* Loads the definition of base as the session's current definition (ZDB_DONE), or opens a new empty
 * definition of that name (ZDB_DONE_NEW). */
ZDB_API int32_t ZdbGetBaseDef(const char* base, ZdbBaseDef* def);
/* Stores the current definition with def's texts: creates the base or changes it. A field whose record
 * (ZdbPutFieldSpec, after any ZdbSetForeignKey for it) marks it as a foreign key gets the rule its reference
 * "BASE.FIELD" names, as ZdbSetForeignKey makes it (actions RESTRICT; a rule set for the field keeps its
 * actions); a reference that names no field of a base leaves the mark without a rule. */
ZDB_API int32_t ZdbPutBaseDef(const ZdbBaseDef* def);
/* ZdbPutBaseDef with flags: ZDB_DEF_KEEP_REFERENCES refuses (ZDB_E_FOREIGN_KEY) a marked field whose
 * reference cannot become its rule, instead of storing the mark alone. */
#define ZDB_DEF_KEEP_REFERENCES 1
ZDB_API int32_t ZdbPutBaseDefEx(const ZdbBaseDef* def, uint32_t flags);
/* Deletes the base of the current definition with all its records. Refused with ZDB_E_BASE_REFERENCED
 * while a foreign key of another base refers to it. */
ZDB_API int32_t ZdbDeleteBaseDef(void);
/* Looks the field named in spec up in the current definition: 1 and spec filled when it exists, 0 when it
 * does not (spec then describes a new field). */
ZDB_API int32_t ZdbGetFieldSpec(ZdbFieldSpec* spec);
/* Adds the field to the current definition, or changes the field of that name. */
ZDB_API int32_t ZdbPutFieldSpec(const ZdbFieldSpec* spec);
/* Sets the default value of the field named in spec in the current definition. */
ZDB_API int32_t ZdbPutDefaultValue(const ZdbFieldSpec* spec, const char* value);
/* Adds a foreign key of field to refBase.refField with its actions (ZDB_ACTION_*) to the current
 * definition. The kernel keeps it from then on: a stored value must be held by a record of refBase
 * (ZDB_E_NO_REFERENCED; an empty field is not checked); deleting or changing the last record that holds a
 * referred value refuses (RESTRICT, NO ACTION: ZDB_E_REFERENCED), deletes or changes the referring records
 * (CASCADE), or empties the referring items or sets the field's default (SET NULL, SET DEFAULT). */
ZDB_API int32_t ZdbSetForeignKey(const char* field, const char* refBase, const char* refField,
                                 int32_t updateAction, int32_t deleteAction);
/* The integrity rules of the base last checked with ZdbCheckBase (odd, count 0 when it has none). */
ZDB_API int32_t ZdbGetIntegrityRules(ZdbIntegrityRules** rules);
ZDB_API int32_t ZdbFreeIntegrityRules(ZdbIntegrityRules* rules);
/* The rights of user on the base checked with ZdbCheckBase (mode 3). */
ZDB_API int32_t ZdbGetDbAccess(const char* user, ZdbAccess* access);
/* Stores the rights of the user of the last ZdbGetDbAccess on that base (owner or administrator only). */
ZDB_API int32_t ZdbPutDbAccess(const ZdbAccess* access);
/* Removes the field named in spec from the current definition (spec->fieldNumber, when not 0, must be its
 * number); ZdbPutBaseDef then deletes it with its values and its rights. The key field, and a field that
 * a foreign key of another database refers to, cannot be removed. */
ZDB_API int32_t ZdbDeleteFieldSpec(const ZdbFieldSpec* spec);
/* Like ZdbGetFieldSpec, for the field with the given number of the current definition (ZDB_E_NO_FIELD when
 * there is none). */
ZDB_API int32_t ZdbGetFieldName(int32_t number, ZdbFieldSpec* spec);
/* Opens a new current definition named to with the fields, key and foreign keys of the database from (its
 * own references move to the copy); def receives from's definition record. ZdbPutBaseDef creates the copy,
 * without records and rights. */
ZDB_API int32_t ZdbCopyBaseDef(const char* from, const char* to, ZdbBaseDef* def);

/* ------------------------------------------------------------------------------------------------------
 * Database clusters: named lists of databases. Whoever stores a new cluster owns it; only its owner or an
 * administrator changes or deletes it.
 * ------------------------------------------------------------------------------------------------------ */

/* Loads the cluster name as the session's current cluster definition (ZDB_DONE), or opens a new empty one
 * of that name (ZDB_DONE_NEW). */
ZDB_API int32_t ZdbGetDbCluster(const char* name, ZdbCluster* cluster);
/* Stores the current cluster definition with cluster's members and text. */
ZDB_API int32_t ZdbPutDbCluster(const ZdbCluster* cluster);
/* Deletes the cluster of the current cluster definition. */
ZDB_API int32_t ZdbDeleteDbCluster(void);
/* Checks a cluster: mode 1 (ZDB_CHECK_USE) asks that it exists and that the session may read every one of
 * its databases. */
ZDB_API int32_t ZdbCheckDbCluster(const char* name, int32_t mode);

/* ------------------------------------------------------------------------------------------------------
 * Users, groups and profiles. Only an administrator creates, deletes or changes other users and groups;
 * passwords are kept as salted hashes only. A user has two rights: right 1 makes an administrator,
 * right 2 is kept for the user (ZdbCheckUser, profiles) without further meaning in this kernel.
 * ------------------------------------------------------------------------------------------------------ */

/* Checks user and password without opening a session: ZDB_DONE, the stored name in user (room
 * ZDB_MAX_USER_NAME + 1) and the user's rights and profile flag; ZDB_E_LOGIN for any wrong pair. */
ZDB_API int32_t ZdbCheckUser(char* user, const char* password, uint8_t* right1, uint8_t* right2,
                             uint8_t* vmsEntry);
/* Creates a user with a password (not empty, at most ZDB_MAX_PASSWORD bytes). Administrators only. */
ZDB_API int32_t ZdbCreateUser(const char* user, const char* password);
/* Deletes a user with the user's rights and memberships. Administrators only; never the session's own user,
 * nor a user who owns databases or clusters (ZDB_E_USER_OWNS). */
ZDB_API int32_t ZdbDeleteUser(const char* user);
/* Sets a user's password. Administrators only: other users change their own with ZdbChangePassword. */
ZDB_API int32_t ZdbSetPassword(const char* user, const char* password);
/* Changes the session user's password from oldPassword (ZDB_E_LOGIN when wrong) to newPassword. */
ZDB_API int32_t ZdbChangePassword(const char* oldPassword, const char* newPassword);
/* Confirms that password is the session user's and that the user is an administrator (ZDB_E_LOGIN,
 * ZDB_E_ACCESS otherwise); an administrator has every right already, so nothing else changes. */
ZDB_API int32_t ZdbSystemMode(const char* password);
/* The session user's name. length: room in, length out. */
ZDB_API int32_t ZdbZdbsUser(char* user, int32_t* length);
/* The two rights of a user; that user becomes the one ZdbPutUserRights changes. */
ZDB_API int32_t ZdbGetUserRights(const char* user, uint8_t* right1, uint8_t* right2);
/* Sets the rights of the user of the last ZdbGetUserRights (each 0 or 1). Administrators only; the last
 * administrator keeps right 1 (ZDB_E_LAST_ADMIN). */
ZDB_API int32_t ZdbPutUserRights(uint8_t right1, uint8_t right2);
/* A user's profile; that user becomes the one ZdbPutUserProfile changes. */
ZDB_API int32_t ZdbGetUserProfile(const char* user, ZdbUserProfile* profile);
/* Stores the kept fields of profile for the user of the last ZdbGetUserProfile (the user's own profile,
 * or any profile for an administrator). */
ZDB_API int32_t ZdbPutUserProfile(const ZdbUserProfile* profile);
/* Creates and deletes groups (administrators only); deleting a group ends its memberships. */
ZDB_API int32_t ZdbCreateGroup(const char* group);
ZDB_API int32_t ZdbDeleteGroup(const char* group);
/* A group's number by its name, and its name (room ZDB_MAX_GROUP_NAME + 1) by its number. Either makes the
 * group the session's current group, whose members ZdbGetMembers lists. */
ZDB_API int32_t ZdbGetGroup(const char* group, int32_t* number);
ZDB_API int32_t ZdbGetGroupName(int32_t number, char* group);
/* Adds user to group and removes it (administrators only); ZdbCheckMember answers ZDB_DONE for a member,
 * ZDB_E_NOT_MEMBER otherwise. */
ZDB_API int32_t ZdbAddMember(const char* group, const char* user);
ZDB_API int32_t ZdbDeleteMember(const char* group, const char* user);
ZDB_API int32_t ZdbCheckMember(const char* group, const char* user);
/* The members of the current group as names each followed by a NUL, in name order, as many whole names as
 * fit: length: room in, bytes written out. */
ZDB_API int32_t ZdbGetMembers(char* buffer, int32_t* length);

/* ------------------------------------------------------------------------------------------------------
 * Records
 * ------------------------------------------------------------------------------------------------------ */

/* Creates a record control (*control must be 0). */
ZDB_API int32_t ZdbCreateRecordControl(ZdbHandle* control);
/* Releases a record control and sets *control to 0, with every cursor still positioned on it (such a
 * cursor could only answer ZDB_E_HANDLE). Unstored changes are dropped. */
ZDB_API int32_t ZdbDeleteRecordControl(ZdbHandle* control);
/* Empties a record control: it holds no record and no base, as when it was created. Its cursors stay and
 * answer ZDB_E_NOT_LOADED until the control holds a record again. */
ZDB_API int32_t ZdbEraseRecordControl(ZdbHandle control);
/* Binds the control to base in mode ZDB_MODE_* (any mode but ZDB_MODE_READ writes). A record loaded from the
 * same base stays loaded; without one, the control holds a new empty record. */
ZDB_API int32_t ZdbSetBase(ZdbHandle control, const char* base, int32_t mode);
/* Inside an extension call (a statement): takes the statement's write lock now (its turn among the
 * writers, at most the busy time-out) and sets *changed to 1 when a base the statement read before (any
 * base it searched or looked up since the call began) has been changed by another writer since the
 * statement read it (its records, its definition or rights on it; a base dropped counts), else 0; bases
 * the statement did not read do not count. With ZDB_CHANGES_HOLD the lock stays held either way (the
 * caller searches again under it); with ZDB_CHANGES_YIELD it is given back when *changed is 1, and the
 * statement reads a new snapshot of the database from then on (the caller searches again and asks again).
 * Outside an extension call, and once the statement holds the lock, *changed is 0. */
#define ZDB_CHANGES_HOLD 1
#define ZDB_CHANGES_YIELD 2
/* Added to either mode: when all that changed of what the statement read is records of one base it read,
 * stored or deleted (no definition or rights change, no other base, and few enough that the kernel's log of
 * record changes still holds each), and the session's current search set is a FIND set of that base (the
 * statement's search), *changed is 2 and the lock stays held: the caller re-checks just those records
 * (ZdbRecheckRecords) instead of reading again whole. Otherwise as without it. */
#define ZDB_CHANGES_RECORDS 4
ZDB_API int32_t ZdbBeginChanges(int32_t mode, int32_t* changed);
/* After ZdbBeginChanges answered *changed 2, with the lock held. on 1 begins the
 * re-check of set, the statement's FIND set of records of the base whose records changed (*judged 0 and
 * nothing begun when it is not, or when the kernel cannot tell any more what changed): until it ends, the
 * first FIND order on that base judges its expression only on the records of the base stored since the
 * statement read it, and its set is those that hold now together with the records of set that were neither
 * stored nor deleted since. The caller then runs its search orders again as they ran on its snapshot.
 * on 0 ends the re-check: *judged 1 when that one FIND made the current set and no other order read the
 * base (its answer is then the one a whole search would give now), else 0: the caller searches again whole.
 */
ZDB_API int32_t ZdbRecheckRecords(int32_t set, int32_t on, int32_t* judged);
/* Inside an extension call whose statement ends with these changes (it made none before and makes none
 * after), before it holds the write lock: on 1 (ZDB_RECORD_ON) the session's stores (ZdbPutRecord) and
 * deletions (ZdbDeleteRecordInBase) are recorded, in order, into the statement's list of changes instead of
 * being made, and a control bound for writing takes no lock; a store answers a new record's number as 0.
 * What the statement reads meanwhile it reads on its snapshot, as before. With ZDB_RECORD_SKIP_REFUSED
 * added, a store the kernel refuses when the list is applied is left out and counted (INSERT IGNORE)
 * instead of failing the list. *recording is 1 when recording began, 0 when the calling statement cannot
 * record (no statement, or one that holds the write lock already): its stores and deletions are then made
 * as they come. on 0 ends the recording and keeps the list for ZdbApplyChanges; -1 ends it and drops the
 * list. A statement's end drops what it left. */
#define ZDB_RECORD_ON 1
#define ZDB_RECORD_SKIP_REFUSED 2
ZDB_API int32_t ZdbRecordChanges(int32_t on, int32_t* recording);
/* Added to the mode of ZdbApplyChanges: the list holds only new records whose values hang on no record the
 * statement read (an INSERT of constants): a base read whose records alone changed since (each store and
 * deletion logged) counts as unchanged. */
#define ZDB_CHANGES_NEW_RECORDS 8
/* Hands the list the statement recorded (ZdbRecordChanges) to the kernel, which takes the write lock and
 * re-checks what the statement read as ZdbBeginChanges(mode, changed) does. When nothing it read changed
 * (*changed 0), it makes the list's stores and deletions in order and commits them before this returns
 * (once on the disk); *refused counts the stores left out (ZDB_RECORD_SKIP_REFUSED). When something changed
 * (*changed 1 or 2), it makes nothing and gives the lock back; with ZDB_CHANGES_YIELD and *changed 1 the
 * statement reads a new snapshot from then on, otherwise the statement takes the lock again with
 * ZdbBeginChanges in the same mode (which then counts as the same request) and judges its read again under
 * it. The list is empty afterwards either way. The lock, the changes and the commit may be made on a thread
 * of the kernel (the thread of changes, in a batch with other statements' lists, each in a savepoint of
 * its own, one commit for all) while the calling thread waits: only the kernel's own code runs there.
 * Outside such a call (a home in memory, a statement that holds the lock) the list is made on the calling
 * thread and the call's end commits. A failure of the lock, of a store or deletion (*failed: its number in
 * the list, from 1; 0 for any other failure) or of the commit is the answer, with nothing kept. */
ZDB_API int32_t ZdbApplyChanges(int32_t mode, int32_t* changed, int32_t* refused, int32_t* failed);
/* Checks, before a statement searches what it is to change, that the session may change base in mode
 * (ZDB_MODE_WRITE: store its records, and write each of the count fields numbered in fields; ZDB_MODE_DELETE:
 * delete its records): ZDB_DONE, or the refusal a store or a delete would give (ZDB_E_ACCESS,
 * ZDB_E_FIELD_ACCESS, ZDB_E_NO_BASE, ZDB_E_NO_FIELD). It binds nothing and takes no lock, so a statement
 * refused here has read nothing and held no writer up. */
ZDB_API int32_t ZdbCheckChange(const char* base, int32_t mode, const int32_t* fields, int32_t count);
/* A field of the control's base: by name (ignoring case) when name is not empty, else by *field. On
 * success name (room ZDB_FIELD_NAME_BUFFER), *field, *type and *flags are filled. */
ZDB_API int32_t ZdbCheckField(ZdbHandle control, char* name, int32_t* field, int32_t* type, int32_t* flags);
/* Loads record rid of the control's base. */
ZDB_API int32_t ZdbGetRecordInBase(ZdbHandle control, int32_t rid);
/* Loads hit record of search set *set (0: the current set); *rid and base (ZDB_BASE_BUFFER bytes) receive
 * the record's number and base. ZDB_NO_MORE past the last hit. */
ZDB_API int32_t ZdbGetRecordInSearchRis(ZdbHandle control, int32_t* set, int32_t record, int32_t* rid,
                                        char* base);
/* Stores the control's record (a new one gets the next record number in *rid). Integrity is checked
 * first: mandatory, unique and key fields; SERIAL fields and defaults are filled into a new record. */
ZDB_API int32_t ZdbPutRecord(ZdbHandle control, int32_t* rid);
/* Deletes the control's record (mode ZDB_MODE_WRITE or ZDB_MODE_DELETE). */
ZDB_API int32_t ZdbDeleteRecordInBase(ZdbHandle control);
/* Parts of the loaded record that the search hit: *hits (0: the head only), *parts, *last. */
ZDB_API int32_t ZdbHitParts(ZdbHandle control, int32_t* hits, int32_t* parts, int32_t* last);
/* Number of part records of the loaded record. */
ZDB_API int32_t ZdbPartCount(ZdbHandle control, int32_t* count);
/* Part number of hit part index (1-based). */
ZDB_API int32_t ZdbGetHitPart(ZdbHandle control, int32_t index, int32_t* part);
/* Selects part record part (1-based; count + 1 adds a new part in write mode) for *cursor, created when 0. */
ZDB_API int32_t ZdbSetRecordPart(ZdbHandle* cursor, ZdbHandle control, int32_t part);
/* Positions *cursor (created when 0) on field: a TEXT field at paragraph (0: the whole field), any other
 * field at item (0: the whole field). A part field is read in the cursor's part (ZdbSetRecordPart), else
 * in the control's current part, part 1 by default. */
ZDB_API int32_t ZdbSetCursor(ZdbHandle* cursor, ZdbHandle control, int32_t field, int32_t paragraph,
                             int32_t item);
/* Releases a cursor and sets *cursor to 0. */
ZDB_API int32_t ZdbDeleteCursor(ZdbHandle* cursor);
/* Number of paragraphs (TEXT) or items of the cursor's field. */
ZDB_API int32_t ZdbParaCount(ZdbHandle cursor, int32_t* count);
ZDB_API int32_t ZdbItemCount(ZdbHandle cursor, int32_t* count);
/* The item at the cursor (position 0: the first item); a TEXT paragraph comes with its lines joined by
 * line feeds. length: room in (the value and a terminator must fit), value length out. */
ZDB_API int32_t ZdbGetItem(ZdbHandle cursor, char* buffer, int32_t* length);
/* Moves the cursor to the next item (paragraph) of its field, the first one from position 0, and reads it
 * as ZdbGetItem does; ZDB_NO_MORE past the last item, the cursor staying where it was. */
ZDB_API int32_t ZdbGetNextItem(ZdbHandle cursor, char* buffer, int32_t* length);
/* The next line at the cursor: paragraphs are separated by one empty line; ZDB_NO_MORE after the last.
 * Room is the smaller of *length and max; a longer line comes in pieces of room - 1 bytes. */
ZDB_API int32_t ZdbGetLine(ZdbHandle cursor, char* buffer, int32_t* length, int32_t max);
/* Writes lines at the cursor: the first write through a cursor replaces what it points at (the whole field
 * or one paragraph), later writes append. Line feeds in data separate lines, an empty line paragraphs. */
ZDB_API int32_t ZdbPutLine(ZdbHandle cursor, const char* data, int32_t length);
/* Replaces the item (or the paragraph, or with position 0 the whole field) at the cursor; a position past
 * the end appends. The value is checked against the field's type. An empty value removes the item. */
ZDB_API int32_t ZdbReplaceItem(ZdbHandle cursor, const char* data, int32_t length);
/* Inserts an item (TEXT: the paragraphs of data) in front of the item at the cursor; at position 0 or
 * past the end it is appended. The value is checked against the field's type; an empty value is refused. */
ZDB_API int32_t ZdbInsertItem(ZdbHandle cursor, const char* data, int32_t length);
/* Deletes the item (paragraph) at the cursor; position 0 empties the field. */
ZDB_API int32_t ZdbDeleteItem(ZdbHandle cursor);
/* Size in bytes of the binary value at the cursor (0 when empty). */
ZDB_API int32_t ZdbGetBlobSize(ZdbHandle cursor, int32_t* size);
/* Reads count bytes of the binary value from byte start (1-based) into buffer; *size: room in, bytes out. */
ZDB_API int32_t ZdbGetBlobBlock(ZdbHandle cursor, int32_t start, int32_t count, void* buffer, int32_t* size);
/* Writes a block of the binary value: the first write through a cursor replaces the value, later writes
 * append. */
ZDB_API int32_t ZdbPutBlobBlock(ZdbHandle cursor, int32_t length, const void* data);

/* ------------------------------------------------------------------------------------------------------
 * Extension modules
 * ------------------------------------------------------------------------------------------------------ */

/* Finds (loading when needed) the extension function name: an export of one of the modules of
 * ZDBS_ZUD_MODULES, else the function name of module lib<name>.so, both in ZDBS_ZUD_DIR. *id receives a
 * non-zero identifier. Module files writable by other users are refused. */
ZDB_API int32_t ZdbLoadZud(const char* name, uint32_t* id);
/* Calls the extension function id as int32_t f(void* request, void* reply) on the calling thread with
 * request and reply as given, and returns its result. */
ZDB_API int32_t ZdbCallZud(uint32_t id, void* request, int32_t* reply);
/* Calls the extension function named in fd->functionName with (fd, NULL) on the calling thread's session
 * and returns its result (the record's status). An unknown function answers ZDB_E_NO_MODULE with the
 * record's message and status set. */
ZDB_API int32_t ZdbExport(FilterData* fd);

/* ------------------------------------------------------------------------------------------------------
 * Layout checks: these records are exchanged with code built elsewhere and must not move.
 * ------------------------------------------------------------------------------------------------------ */
ZDB_STATIC_ASSERT(sizeof(ZdbHandle) == 8, "handles are 8 bytes");
ZDB_STATIC_ASSERT(sizeof(ZdbBaseDef) == 1440, "base definition record is 1440 bytes");
ZDB_STATIC_ASSERT(offsetof(ZdbBaseDef, baseFile) == 0, "base definition: first file");
ZDB_STATIC_ASSERT(offsetof(ZdbBaseDef, indexFile) == 132, "base definition: second file");
ZDB_STATIC_ASSERT(offsetof(ZdbBaseDef, vocabularyFile) == 264, "base definition: third file");
ZDB_STATIC_ASSERT(offsetof(ZdbBaseDef, autoReorg) == 748, "base definition: byte 748");
ZDB_STATIC_ASSERT(offsetof(ZdbBaseDef, audit) == 749, "base definition: byte 749");
ZDB_STATIC_ASSERT(offsetof(ZdbBaseDef, language) == 768, "base definition: language code");
ZDB_STATIC_ASSERT(offsetof(ZdbBaseDef, keyField) == 824, "base definition: key field");
ZDB_STATIC_ASSERT(offsetof(ZdbBaseDef, description) == 860, "base definition: description");
ZDB_STATIC_ASSERT(sizeof(ZdbFieldSpec) == 660, "field definition record is 660 bytes");
ZDB_STATIC_ASSERT(offsetof(ZdbFieldSpec, typeName) == 16, "field spec: type name");
ZDB_STATIC_ASSERT(offsetof(ZdbFieldSpec, indexed) == 48, "field spec: word 48");
ZDB_STATIC_ASSERT(offsetof(ZdbFieldSpec, paragraphs) == 52, "field spec: byte 52");
ZDB_STATIC_ASSERT(offsetof(ZdbFieldSpec, primaryKey) == 53, "field spec: byte 53");
ZDB_STATIC_ASSERT(offsetof(ZdbFieldSpec, foreignKey) == 55, "field spec: byte 55");
ZDB_STATIC_ASSERT(offsetof(ZdbFieldSpec, hasDefault) == 57, "field spec: byte 57");
ZDB_STATIC_ASSERT(offsetof(ZdbFieldSpec, serial) == 60, "field spec: byte 60");
ZDB_STATIC_ASSERT(offsetof(ZdbFieldSpec, mandatory) == 72, "field spec: word 72");
ZDB_STATIC_ASSERT(offsetof(ZdbFieldSpec, sortable) == 76, "field spec: word 76");
ZDB_STATIC_ASSERT(offsetof(ZdbFieldSpec, description) == 80, "field spec: description");
ZDB_STATIC_ASSERT(offsetof(ZdbFieldSpec, reference) == 336, "field spec: reference");
ZDB_STATIC_ASSERT(sizeof(ZdbAccess) == 1802, "access record is 1802 bytes");
ZDB_STATIC_ASSERT(offsetof(ZdbAccess, fieldRights) == 2, "access record: field bytes");
ZDB_STATIC_ASSERT(offsetof(ZdbAccess, user) == 1002, "access record: texts");
ZDB_STATIC_ASSERT(sizeof(ZdbUserProfile) == 724, "user profile record is 724 bytes");
ZDB_STATIC_ASSERT(offsetof(ZdbUserProfile, number8) == 308, "user profile: numbers");
ZDB_STATIC_ASSERT(offsetof(ZdbUserProfile, groups) == 324, "user profile: groups");
ZDB_STATIC_ASSERT(sizeof(ZdbCluster) == 2308, "cluster record is 2308 bytes");
ZDB_STATIC_ASSERT(sizeof(ZdbIntegrityRules) == 8, "rules start at offset 8");
ZDB_STATIC_ASSERT(sizeof(ZdbIntegrityRule) == 40, "integrity rule is 40 bytes");
ZDB_STATIC_ASSERT(offsetof(ZdbIntegrityRule, deleteAction) == 4, "rule: delete action");
ZDB_STATIC_ASSERT(offsetof(ZdbIntegrityRule, updateAction) == 8, "rule: update action");
ZDB_STATIC_ASSERT(offsetof(ZdbIntegrityRule, field) == 16, "rule: field");
ZDB_STATIC_ASSERT(offsetof(ZdbIntegrityRule, refBase) == 24, "rule: referenced base");
ZDB_STATIC_ASSERT(offsetof(ZdbIntegrityRule, refField) == 32, "rule: referenced field");
ZDB_STATIC_ASSERT(offsetof(ZdbShellOrder, room) == 1200, "order record: room");
ZDB_STATIC_ASSERT(sizeof(FilterData) == 392, "filter request record is 392 bytes");
ZDB_STATIC_ASSERT(offsetof(FilterData, functionName) == 24, "filter data: function name");
ZDB_STATIC_ASSERT(offsetof(FilterData, data) == 88, "filter data: data");
ZDB_STATIC_ASSERT(offsetof(FilterData, dataLength) == 96, "filter data: data length");
ZDB_STATIC_ASSERT(offsetof(FilterData, text) == 104, "filter data: text");
ZDB_STATIC_ASSERT(offsetof(FilterData, textLength) == 112, "filter data: text length");
ZDB_STATIC_ASSERT(offsetof(FilterData, blockSize) == 116, "filter data: block size");
ZDB_STATIC_ASSERT(offsetof(FilterData, zdb_options) == 120, "filter data: options");
ZDB_STATIC_ASSERT(offsetof(FilterData, block) == 124, "filter data: block");
ZDB_STATIC_ASSERT(offsetof(FilterData, status) == 128, "filter data: status");
ZDB_STATIC_ASSERT(offsetof(FilterData, message) == 132, "filter data: message");

#ifdef __cplusplus
}
#endif

#endif /* ZDBSRTL64_H */
