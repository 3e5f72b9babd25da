/* Lumivo: the mocap link library. A client of a live BVH stream (TCP or UDP) that reports the
 * performer as a 59-joint avatar through C interface tables. Wire format, name conventions,
 * event and error codes: docs/mocap-link.md.
 *
 * Every entry returns an LMXResult, LMX_OK (0) on success. Handles are opaque 64-bit values;
 * a stale or foreign handle gives LMX_E_INVALID_HANDLE. Entries marked "not provided" return
 * LMX_E_NOT_SUPPORTED. All entries may be called from any thread; one application is meant to
 * be driven by one thread at a time. */
#ifndef LUMIVO_LUMIVO_H
#define LUMIVO_LUMIVO_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define LMX_API __declspec(dllexport)
#else
#define LMX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t LMXResult;
typedef uint64_t LMXHandle;

/* Codes returned by the entries. */
enum {
    LMX_OK = 0,
    LMX_NO_EVENT = 1,               /* poll: nothing pending */
    LMX_E_INVALID_ARGUMENT = 2,     /* null pointer, bad address, port 0, unknown kind/value, record size not 64 */
    LMX_E_INVALID_HANDLE = 3,       /* stale or foreign handle */
    LMX_E_NOT_SUPPORTED = 4,        /* entry not provided */
    LMX_E_WRONG_STATE = 5,          /* open without server / twice, attach while open, queue when not open or twice */
    LMX_E_CONNECT_FAILED = 6,       /* open could not reach the server in time */
    LMX_E_UNKNOWN_INTERFACE = 7,    /* LMXGetGenericInterface: unknown id */
    LMX_E_OUT_OF_RANGE = 8,         /* index or parameter number out of range, unknown step name */
    LMX_E_NO_DATA = 9,              /* progress: nothing received yet */
    LMX_E_NOT_CONNECTED = 10,       /* queue command: the link to the server is lost */
    LMX_E_BIND_FAILED = 11,         /* open (UDP): the local end cannot be bound */
    LMX_E_SYSTEM = 12,              /* the system refused a socket, thread or eventfd */
    LMX_E_INTERNAL = 13             /* unexpected failure inside the library; the call did nothing */
};

/* Event kinds. */
enum {
    LMX_EVENT_AVATAR_UPDATED = 256,  /* payload: avatar handle (a snapshot of one frame) */
    LMX_EVENT_ERROR = 768,           /* payload: 32-bit error code below */
    LMX_EVENT_UNUSED_1280 = 1280,    /* never sent */
    LMX_EVENT_COMMAND_REPLY = 1536,  /* payload: reply handle (see ILMXCommand_002); replyKind 1 progress, 2 result */
    LMX_EVENT_NOTICE = 1792          /* payload: 0 record started, 1 stopped, 2 finished, 3 system update */
};

enum { LMX_REPLY_PROGRESS = 1, LMX_REPLY_RESULT = 2 };

/* Payload codes of LMX_EVENT_ERROR. */
enum {
    LMX_ERROR_CONNECTION_LOST = 1001,
    LMX_ERROR_STALLED = 1002,             /* no data for longer than 1 s; once per silence */
    LMX_ERROR_LINE_TOO_LONG = 1003,       /* more than 1 MiB */
    LMX_ERROR_HEADER_MALFORMED = 1004,
    LMX_ERROR_HEADER_TOO_LARGE = 1005,    /* more than 1024 joints or 4 MiB */
    LMX_ERROR_FRAME_VALUE_COUNT = 1006,
    LMX_ERROR_FRAME_NOT_A_NUMBER = 1007,
    LMX_ERROR_FRAME_VALUE_RANGE = 1008,   /* not finite or |v| > 1e6 */
    LMX_ERROR_FRAME_WITHOUT_HEADER = 1009,
    LMX_ERROR_CONTROL_MALFORMED = 1010,
    LMX_ERROR_LINK_INTERNAL = 1011
};

/* Command kinds. */
enum { LMX_COMMAND_CAPTURE = 0, LMX_COMMAND_CALIBRATION = 3, LMX_COMMAND_FAST_A = 6 };

/* Progress step status. */
enum { LMX_STEP_PREPARE = 0, LMX_STEP_COUNTDOWN = 1, LMX_STEP_PROGRESS = 2 };

/* One polled event, 64 bytes. The caller sets size to 64 in every record before the poll. */
typedef struct LMXEvent {
    uint32_t size;        /* byte 0: 64 */
    uint32_t kind;        /* byte 4: LMX_EVENT_* */
    uint8_t reserved8[8]; /* byte 8: zero */
    union {
        LMXHandle handle; /* avatar or reply handle */
        uint32_t code;    /* error or notice code; upper 4 bytes zero */
    } payload;            /* byte 16 */
    uint32_t replyKind;   /* byte 24: LMX_REPLY_* for command replies, else 0 */
    uint8_t reserved28[36];
} LMXEvent;

typedef LMXResult (*LMXReservedEntry)(void); /* not provided: returns LMX_E_NOT_SUPPORTED */

/* "ILMXSettings_001": connection settings, copied into an application when attached. */
typedef struct ILMXSettings_001 {
    LMXResult (*create)(LMXHandle* outSettings);                                   /* 0 */
    LMXResult (*destroy)(LMXHandle settings);                                      /* 1 */
    LMXReservedEntry reserved2;                                                    /* 2 */
    LMXResult (*setTcpServer)(const char* ipv4, uint16_t port, LMXHandle settings); /* 3 */
    LMXResult (*setOption4)(int32_t value, LMXHandle settings);                    /* 4: 0..255, kept */
    LMXResult (*setOption5)(int32_t value, LMXHandle settings);                    /* 5: 0..255, kept */
    LMXResult (*setOption6)(int32_t value, LMXHandle settings);                    /* 6: 0..255, kept */
    LMXReservedEntry reserved7;                                                    /* 7 */
    LMXResult (*setUdpRemote)(const char* ipv4, uint16_t port, LMXHandle settings); /* 8 */
    LMXResult (*setUdpLocal)(const char* ipv4, uint16_t port, LMXHandle settings);  /* 9: "" = any, port 0 = ephemeral */
} ILMXSettings_001;

/* "ILMXApplication_004": one connection to a server and its event queue. */
typedef struct ILMXApplication_004 {
    LMXResult (*create)(LMXHandle* outApplication);                                /* 0 */
    LMXResult (*destroy)(LMXHandle application);                                   /* 1: closes first */
    LMXResult (*attachSettings)(LMXHandle settings, LMXHandle application);        /* 2 */
    LMXReservedEntry reserved3;                                                    /* 3 */
    LMXResult (*open)(LMXHandle application);                                      /* 4: at most ~2 s */
    LMXReservedEntry reserved5;                                                    /* 5 */
    LMXReservedEntry reserved6;                                                    /* 6 */
    LMXReservedEntry reserved7;                                                    /* 7 */
    LMXResult (*close)(LMXHandle application);                                     /* 8 */
    LMXReservedEntry reserved9;                                                    /* 9 */
    LMXReservedEntry reserved10;                                                   /* 10 */
    /* events null: *inOutCount = pending count; else fills up to *inOutCount records and sets it
     * to the number written. LMX_NO_EVENT when nothing is pending. Never blocks. */
    LMXResult (*pollEvents)(LMXEvent* events, uint32_t* inOutCount, LMXHandle application); /* 11 */
    LMXReservedEntry reserved12;                                                   /* 12 */
    LMXReservedEntry reserved13;                                                   /* 13 */
    LMXResult (*queueCommand)(LMXHandle command, LMXHandle application);           /* 14 */
} ILMXApplication_004;

/* "ILMXAvatar_005": one frame of the 59-joint avatar. */
typedef struct ILMXAvatar_005 {
    LMXReservedEntry reserved0;                                                    /* 0 */
    LMXReservedEntry reserved1;                                                    /* 1 */
    /* joints null: *inOutCount = 59; else writes at most *inOutCount handles (in tag order)
     * and sets *inOutCount to 59. */
    LMXResult (*joints)(LMXHandle* joints, uint32_t* inOutCount, LMXHandle avatar); /* 2 */
    LMXReservedEntry reserved3;                                                    /* 3 */
    LMXResult (*frameNumber)(uint64_t* outFrameNumber, LMXHandle avatar);          /* 4: frames since open, from 1 */
} ILMXAvatar_005;

/* "ILMXJoint_004": one joint of an avatar frame. Rotations are unit quaternions, positions in
 * the server's unit (centimetres); local values are relative to the parent joint. */
typedef struct ILMXJoint_004 {
    LMXReservedEntry reserved0;                                                    /* 0 */
    LMXResult (*localRotation)(float* x, float* y, float* z, float* w, LMXHandle joint); /* 1 */
    LMXReservedEntry reserved2;                                                    /* 2 */
    LMXResult (*localPosition)(float* x, float* y, float* z, LMXHandle joint);     /* 3 */
    LMXReservedEntry reserved4;                                                    /* 4 */
    LMXReservedEntry reserved5;                                                    /* 5 */
    LMXReservedEntry reserved6;                                                    /* 6 */
    LMXReservedEntry reserved7;                                                    /* 7 */
    LMXResult (*tag)(uint32_t* outTag, LMXHandle joint);                           /* 8: avatar bone table index */
    LMXReservedEntry reserved9;                                                    /* 9 */
    LMXReservedEntry reserved10;                                                   /* 10 */
    LMXReservedEntry reserved11;                                                   /* 11 */
    LMXReservedEntry reserved12;                                                   /* 12 */
    LMXReservedEntry reserved13;                                                   /* 13 */
    LMXResult (*globalRotation)(float* x, float* y, float* z, float* w, LMXHandle joint); /* 14 */
    LMXResult (*globalPosition)(float* x, float* y, float* z, LMXHandle joint);    /* 15 */
} ILMXJoint_004;

/* "ILMXCommand_002": a command to the server (capture, calibration, Fast A). The reply handle
 * of a command-reply event stands for the command as of that reply: result (entry 5) gives the
 * progress object frozen at that reply. A reply handle and its progress object stay valid until
 * a later poll on the same application hands out events, or the application is closed or
 * destroyed; entries 2 and queueCommand refuse it (LMX_E_INVALID_HANDLE). */
typedef struct ILMXCommand_002 {
    LMXResult (*create)(uint32_t kind, LMXHandle* outCommand);                     /* 0: LMX_COMMAND_* */
    LMXReservedEntry reserved1;                                                    /* 1 */
    LMXResult (*setIntParameter)(uint32_t index, int32_t value, LMXHandle command); /* 2: index 0 only */
    LMXReservedEntry reserved3;                                                    /* 3 */
    LMXReservedEntry reserved4;                                                    /* 4 */
    /* command: its live progress object (latest state); reply handle: the progress as of that reply */
    LMXResult (*result)(uint32_t index, LMXHandle* outProgress, LMXHandle command); /* 5: index 0 only */
} ILMXCommand_002;

/* "ILMXCalibrateMotionProgress_001": the progress the server reported for a command: the latest
 * state for the command's own object, the state as of the reply for a reply's object.
 * Text calls: buffer null -> *inOutLength = length needed including the NUL; else writes at
 * most *inOutLength - 1 characters and a NUL and sets *inOutLength to the length needed. */
typedef struct ILMXCalibrateMotionProgress_001 {
    LMXResult (*requiredCount)(uint32_t* outCount, LMXHandle progress);            /* 0: LMX_E_NO_DATA before the list */
    LMXResult (*requiredName)(char* buffer, uint32_t* inOutLength, uint32_t index, LMXHandle progress); /* 1 */
    LMXReservedEntry reserved2;                                                    /* 2 */
    LMXResult (*stepCountdown)(uint32_t* outCountdown, const char* stepName, LMXHandle progress); /* 3 */
    LMXResult (*stepProgress)(uint32_t* outProgress, const char* stepName, LMXHandle progress);   /* 4 */
    LMXResult (*currentStep)(uint32_t* outStatus, char* nameBuffer, uint32_t* inOutLength, LMXHandle progress); /* 5 */
} ILMXCalibrateMotionProgress_001;

/* "Lumivo <version>"; a static string. */
LMX_API const char* LMXGetLumivoVersionString(void);

/* *outInterface = the table for interfaceId ("ILMXSettings_001", ...), a static const table. */
LMX_API LMXResult LMXGetGenericInterface(const char* interfaceId, const void** outInterface);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* LUMIVO_LUMIVO_H */
