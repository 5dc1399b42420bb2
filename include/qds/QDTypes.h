/*
 * Records that cross the library's boundary. Every layout is fixed: hosts
 * read these records by byte offset, so each size and offset is pinned
 * below. Integers are in the host's byte order; texts are NUL-terminated
 * within their field and hold at most the field's size less one character.
 */
#ifndef QDS_QDTYPES_H
#define QDS_QDTYPES_H

#include "QDExport.h"

/* Role bytes: every message names its sender's and receiver's role. */
#define QD_ROLE_ACP 0x2Au  /* '*' alarm panel */
#define QD_ROLE_QDH 0x33u  /* '3' indoor unit: places and answers calls */
#define QD_ROLE_QDO 0x34u  /* '4' door station: places calls, is monitored */
#define QD_ROLE_QDS 0x35u  /* '5' registrar; the default local role */
#define QD_ROLE_QDC 0x36u  /* '6' console: calls, monitors, is notified */
#define QD_ROLE_QDMS 0x1Fu /* named only in message descriptions */
#define QD_ROLE_ZUMR 0x20u /* named only in message descriptions */

/* Transport modes of the process. The library always runs in UDP mode. */
#define QD_TRANSPORT_TCP 1u
#define QD_TRANSPORT_UDP 2u

union QD_EventRecord;

/*
 * The host's callback, one per instance, given in QD_LocalInfo.
 *
 * instanceId  the instance that raised the event; 0 while the instance is
 *             not registered (inside QD_CreateInstance before it returns, and
 *             inside QD_ReleaseInstance).
 * connId      the connection the event concerns, 0 when none.
 * seq         the sequence number of the host's own request that this event
 *             answers or times out; 0 for every other event.
 * record      the event; valid only during the call. The host may write the
 *             fields that an event names as the host's to write.
 * userContext the userContext of QD_LocalInfo.
 *
 * Result: for a received request 0 accepts and any other value refuses
 * (some services map particular values to particular answers; each event
 * says so). For a lost or refused registration that this instance opened, 1
 * asks the connection to register again by itself. Elsewhere it is ignored.
 *
 * The callback runs on one of the instance's threads, never with a lock of
 * the library held. It may call any exported function except
 * QD_ReleaseInstance of its own instance.
 */
typedef uint32_t (*QD_EventCallback)(uint32_t instanceId, uint32_t connId, uint32_t seq, union QD_EventRecord* record,
                                     void* userContext);

/* Given to QD_CreateInstance; the instance keeps a copy. */
typedef struct QD_LocalInfo {
    QD_EventCallback callback; /* must not be null */
    void* userContext;         /* passed back to every callback */
    char localAddress[32];     /* kept as the instance's address text; the socket binds to every address */
    uint16_t listenPort;       /* port of the listening socket. 0 lets the system choose, and no function
                                  tells which: a registrar needs a fixed port */
    uint16_t clientPortBase;   /* first local port tried for outgoing registrations */
    uint8_t reserved[4];
} QD_LocalInfo;
QD_ASSERT_SIZE(QD_LocalInfo, 56);
QD_ASSERT_OFFSET(QD_LocalInfo, userContext, 8);
QD_ASSERT_OFFSET(QD_LocalInfo, localAddress, 16);
QD_ASSERT_OFFSET(QD_LocalInfo, listenPort, 48);
QD_ASSERT_OFFSET(QD_LocalInfo, clientPortBase, 50);

/* Given to QD_Register, QD_Register2 and QD_SetLocalInfo; the connection
 * keeps a copy of the whole record. */
typedef struct QD_RegisterInfo {
    uint32_t uaType;          /* this side's role byte; must equal the instance's local role */
    char name[16];            /* kept as the instance's local name */
    char telNum[16];          /* sent in the register request */
    char deviceId[20];        /* this side's device id */
    char ipAddress[32];       /* this side's address text */
    char macAddress[20];      /* this side's MAC text */
    char firmwareVersion[32]; /* sent in the register request */
    char password[64];        /* QD_Register2 sends its digest in its place */
    char digestSeed[64];      /* second input of that digest */
    uint32_t peerRole;        /* the peer's role byte */
    char peerAddress[32];     /* the peer's IPv4 address, dotted */
    char peerDeviceId[32];    /* the peer's device id; 19 characters are kept */
    uint16_t peerPort;        /* the peer's port */
    uint8_t reserved[2];
} QD_RegisterInfo;
QD_ASSERT_SIZE(QD_RegisterInfo, 340);
QD_ASSERT_OFFSET(QD_RegisterInfo, name, 4);
QD_ASSERT_OFFSET(QD_RegisterInfo, telNum, 20);
QD_ASSERT_OFFSET(QD_RegisterInfo, deviceId, 36);
QD_ASSERT_OFFSET(QD_RegisterInfo, ipAddress, 56);
QD_ASSERT_OFFSET(QD_RegisterInfo, macAddress, 88);
QD_ASSERT_OFFSET(QD_RegisterInfo, firmwareVersion, 108);
QD_ASSERT_OFFSET(QD_RegisterInfo, password, 140);
QD_ASSERT_OFFSET(QD_RegisterInfo, digestSeed, 204);
QD_ASSERT_OFFSET(QD_RegisterInfo, peerRole, 268);
QD_ASSERT_OFFSET(QD_RegisterInfo, peerAddress, 272);
QD_ASSERT_OFFSET(QD_RegisterInfo, peerDeviceId, 304);
QD_ASSERT_OFFSET(QD_RegisterInfo, peerPort, 336);

/* Read and written by QD_GetKeepAliveInfo and QD_SetKeepAliveInfo. A
 * registrar counts a registered device's silence at the interval the device
 * names in its register request ("keve-time"); keepAliveIntervalMs applies
 * to a device that names none and to this instance's own registrations. */
typedef struct QD_KeepAliveInfo {
    uint32_t keepAliveIntervalMs; /* default 5000 */
    uint32_t maxMissedKeepAlives; /* a connection counts as lost after this many; default 3 */
    uint32_t requestTimeoutMs;    /* time-out of register and service requests; default 5000 */
} QD_KeepAliveInfo;
QD_ASSERT_SIZE(QD_KeepAliveInfo, 12);

/* Written by QD_GetRegisterIP: this side as the registrar saw it. */
typedef struct QD_RegisterIP {
    char address[32];
    uint16_t port;
} QD_RegisterIP;
QD_ASSERT_SIZE(QD_RegisterIP, 34);
QD_ASSERT_OFFSET(QD_RegisterIP, port, 32);

/* Given to QD_MCastParamSet: what the announcement service sends, where. */
typedef struct QD_MCastParam {
    char address[32]; /* destination, dotted IPv4 (normally a multicast group) */
    uint16_t port;    /* destination port */
    char text[32];    /* the announced text; may fill all 32 bytes */
    uint16_t number;  /* announced as decimal text */
    int32_t period;   /* seconds between two announcements, less one */
} QD_MCastParam;
QD_ASSERT_SIZE(QD_MCastParam, 72);
QD_ASSERT_OFFSET(QD_MCastParam, port, 32);
QD_ASSERT_OFFSET(QD_MCastParam, text, 34);
QD_ASSERT_OFFSET(QD_MCastParam, number, 66);
QD_ASSERT_OFFSET(QD_MCastParam, period, 68);

#pragma pack(push, 1)
/* A party: the argument of the QDC notifications, and the party block of
 * the events that report a received message's two parties. */
typedef struct QD_EventAgent {
    uint8_t endType; /* the party's role byte, 0 when none */
    char displayName[16];
    char host[32]; /* address text */
    char deviceId[20];
} QD_EventAgent;
#pragma pack(pop)
QD_ASSERT_SIZE(QD_EventAgent, 69);
QD_ASSERT_OFFSET(QD_EventAgent, displayName, 1);
QD_ASSERT_OFFSET(QD_EventAgent, host, 17);
QD_ASSERT_OFFSET(QD_EventAgent, deviceId, 49);

/* An alarm: content of the alarm report and of the QDC alarm notice. */
typedef struct QD_AlarmInfo {
    int32_t alarmType;
    int32_t channelId;
    int32_t alarmStatus;
    uint32_t alarmTime;
} QD_AlarmInfo;
QD_ASSERT_SIZE(QD_AlarmInfo, 16);

#endif /* QDS_QDTYPES_H */
