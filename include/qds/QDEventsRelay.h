/*
 * Events of the messages that registered devices send each other through
 * this instance: door unlock, event notices, monitoring and talk-back, card
 * authority, password reset, grant configuration, information publishing
 * and device configuration.
 *
 * Every one of them runs on the receive thread, once the message has passed
 * its checks: it came from a registered device under that device's session
 * token. A message that fails them is logged and dropped unseen.
 *
 * Every one carries the message's two parties at the end of the record:
 * from, the device that sent the request, and to, the device it addresses
 * (a response keeps its request's from and to). A pointer in an event
 * designates memory of the library that lives for the callback only.
 *
 * The target. A relayed message goes to the registered connection of the
 * device it addresses. While the callback runs, targetConnId is 0; the host
 * may write the id of another connection there, and the message goes to
 * that one instead. An id that no connection has means "no target": the
 * message goes nowhere. The events of card authority and password reset do
 * not read the field.
 *
 * The answers a request's sender gets from this instance: 100 the request
 * was sent on, 802 there is no target, 803 the target is not registered,
 * unless an event says otherwise. A response is never answered; it is
 * dropped when its target is missing or not registered.
 */
#ifndef QDS_QDEVENTSRELAY_H
#define QDS_QDEVENTSRELAY_H

#include "QDMsgRelay.h"
#include "QDMsgService.h"
#include "QDMsgSystem.h"
#include "QDTypes.h"

/* Results that the answers of monitoring and device configuration carry,
 * besides those of QDEvents.h. */
#define QD_RESULT_STATUS_803 (-10) /* refused with status 803 */
#define QD_RESULT_STATUS_804 (-8)  /* refused with status 804 */
#define QD_RESULT_STATUS_805 (-6)  /* refused with status 805 */
#define QD_RESULT_STATUS_807 (-12) /* refused with status 807 */

/* Where the two parties stand in every event of this header. */
#define QD_EVENT_PARTIES_AT 3448

/* ---- Class 4: door unlock. Receive thread.
 * QD_UNLOCK_REQ: a device asks another to open its door (view relay).
 *   THE CALLBACK'S RESULT DOES NOT STOP AN UNLOCK: whatever it returns, the
 *   request goes to its target. To stop one, write into targetConnId an id
 *   that no connection has; nothing is then sent on, and the sender is
 *   answered 802.
 * QD_UNLOCK_RSP: the door's answer on its way back (view relay); the result
 *   is ignored. */
#define QD_EVENT_UNLOCK 4u
#define QD_UNLOCK_REQ 1u
#define QD_UNLOCK_RSP 2u

/* ---- Class 33: event notices. Receive thread.
 * QD_NOTICE_REQ: a device sends another a notice (view notice). The result
 *   matters only when the target is the sender itself: nothing is sent on,
 *   and the sender is answered 200 for 0 and 801 otherwise. Any other
 *   target gets the notice whatever the result.
 * QD_NOTICE_RSP: the answer on its way back (view relay; content null); the
 *   result is ignored. */
#define QD_EVENT_NOTICE 33u
#define QD_NOTICE_REQ 1u
#define QD_NOTICE_RSP 2u

/* ---- Class 5: monitoring and talk-back. Receive thread.
 * Requests (START_REQ, STOP_REQ, SHOUT_START_REQ, SHOUT_STOP_REQ,
 * KEEPALIVE_REQ): a start-monitor request that the callback refuses (any
 * value but 0) is answered 801 and sent nowhere; the result of the others
 * is ignored. Without a callback a start-monitor request is dropped, the
 * others go on. A stop request whose device is its sender itself goes to
 * the device of its from party. The monitor keep-alive is never answered.
 * Responses: the result is ignored. A stop response whose from party is the
 * connection it came on goes to the device of its to party. */
#define QD_EVENT_MONITOR 5u
#define QD_MONITOR_START_REQ 1u       /* view monitorVideo */
#define QD_MONITOR_START_RSP 2u       /* status 200; view monitorVideo */
#define QD_MONITOR_START_FAILED 3u    /* any other status; view relayResult, QD_RESULT_... (100: QD_RESULT_FAILED) */
#define QD_MONITOR_STOP_REQ 3u        /* view relayResult, result 0 */
#define QD_MONITOR_STOP_RSP 4u        /* view relay */
#define QD_MONITOR_SHOUT_START_REQ 5u /* view monitorAudio */
#define QD_MONITOR_SHOUT_START_RSP 6u /* view relay */
#define QD_MONITOR_SHOUT_STOP_REQ 9u  /* view relay */
#define QD_MONITOR_SHOUT_STOP_RSP 10u /* view relay */
#define QD_MONITOR_KEEPALIVE_REQ 11u  /* view relayResult, result 0 */
#define QD_MONITOR_KEEPALIVE_RSP 12u  /* view relayResult, result 0 */

/* ---- Class 8: card authority. Receive thread. targetConnId is not read:
 * the target is always the device the message names, and it must be
 * registered and answering keep-alives.
 * QD_AUTHORITY_SET_REQ, QD_AUTHORITY_GET_REQ: any value but 0 refuses; the
 *   sender is then answered 603 and nothing is sent on. A missing or
 *   unreachable target is answered 603 too.
 * QD_AUTHORITY_SET_RSP, QD_AUTHORITY_GET_RSP: the answer on its way back,
 *   with seq = the answer's cseq; the result is ignored. */
#define QD_EVENT_AUTHORITY 8u
#define QD_AUTHORITY_SET_REQ 1u /* view authoritySet */
#define QD_AUTHORITY_SET_RSP 2u /* view relayResult */
#define QD_AUTHORITY_GET_REQ 3u /* view authorityGet: startNum, readNum; result 0, entries null */
#define QD_AUTHORITY_GET_RSP 4u /* view authorityGet; other than 200: startNum 0, readNum -1, entries null */

/* ---- Class 7, kinds 1 and 2: password reset, as card authority (refused
 * or unreachable: 603; responses with seq = their cseq). */
#define QD_EVENT_PASSWORD 7u
#define QD_PASSWORD_RESET_REQ 1u /* view passwordReset */
#define QD_PASSWORD_RESET_RSP 2u /* view relayResult */

/* ---- Class 26: grant configuration. Receive thread.
 * QD_GRANT_CONFIG_REQ: any value but 0 refuses; the sender is then answered
 *   801 and nothing is sent on. Without a callback the request goes on.
 * QD_GRANT_CONFIG_RSP: the answer on its way back; the result is ignored. */
#define QD_EVENT_GRANT_CONFIG 26u
#define QD_GRANT_CONFIG_REQ 1u /* view grantConfig */
#define QD_GRANT_CONFIG_RSP 2u /* view relayResult */

/* ---- Class 10: information publishing. Receive thread. Neither message is
 * answered by this instance. The host must accept each one (0); any other
 * value, no callback, or a missing or unregistered target drops it. */
#define QD_EVENT_INFO 10u
#define QD_INFO_PUBLISH 1u /* view infoPublish */
#define QD_INFO_CONFIRM 3u /* view infoConfirm */

/* ---- Class 152: device configuration. Receive thread.
 * QD_DEV_CONFIG_QUERY: a device asks for a device's configuration (view
 *   devConfig). Addressed to this instance's own device id, it is answered
 *   here: the host fills reply->config (all zero, 408 bytes) and returns 0
 *   (answered 200 with the configuration when the type is 1), or
 *   QD_RESULT_REFUSED (answered 801), or any other value (answered with
 *   status 0); without a callback it is not answered. Addressed to another
 *   device it is relayed, whatever the result.
 * QD_DEV_CONFIG_ANSWER: an answer (view devConfig: reply->result set,
 *   reply->config the configuration it carries, or null). The answer to a
 *   query of this instance comes with seq = the query's cseq; one on its way
 *   to another device with seq 0. The result is ignored. */
#define QD_EVENT_DEV_CONFIG 152u
#define QD_DEV_CONFIG_QUERY 1u
#define QD_DEV_CONFIG_ANSWER 2u

/* ---- Payloads ------------------------------------------------------------ */

/* The stream a monitored device is to send. */
typedef struct QD_MonitorVideo {
    uint32_t mediaType;
    uint32_t formatType;
    uint32_t bitrate;
    uint32_t frameRate;
    uint32_t transportProtocol;
    char ipAddress[32];
    uint16_t receivePort;
    uint16_t reserved; /* 0 */
} QD_MonitorVideo;
QD_ASSERT_SIZE(QD_MonitorVideo, 56);
QD_ASSERT_OFFSET(QD_MonitorVideo, ipAddress, 20);
QD_ASSERT_OFFSET(QD_MonitorVideo, receivePort, 52);

/* The talk-back stream. */
typedef struct QD_MonitorAudio {
    uint32_t encoding;
    uint32_t bitrate;
    uint32_t mediaTransProtocol;
    char ipAddress[32];
    uint16_t port;
    uint16_t reserved; /* 0 */
} QD_MonitorAudio;
QD_ASSERT_SIZE(QD_MonitorAudio, 48);
QD_ASSERT_OFFSET(QD_MonitorAudio, ipAddress, 12);
QD_ASSERT_OFFSET(QD_MonitorAudio, port, 44);

/* A device configuration query or answer. */
typedef struct QD_DevConfigReply {
    int32_t type;         /* what is asked for; 1: the configuration record */
    int32_t result;       /* an answer's QD_RESULT_...; 0 in a query */
    QD_DevConfig* config; /* the configuration, or null */
} QD_DevConfigReply;
QD_ASSERT_SIZE(QD_DevConfigReply, 16);
QD_ASSERT_OFFSET(QD_DevConfigReply, result, 4);
QD_ASSERT_OFFSET(QD_DevConfigReply, config, 8);

/* ---- Views ---------------------------------------------------------------- */

/* No payload. */
typedef struct QD_EventRelay {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t targetConnId; /* the host's to write: see "The target" */
    uint8_t unused[QD_EVENT_PARTIES_AT - 16];
    QD_EventAgent from;
    QD_EventAgent to;
} QD_EventRelay;
QD_ASSERT_OFFSET(QD_EventRelay, targetConnId, 12);
QD_ASSERT_OFFSET(QD_EventRelay, from, 3448);
QD_ASSERT_OFFSET(QD_EventRelay, to, 3517);

/* A result: an answer's QD_RESULT_OK for status 200, QD_RESULT_REFUSED for
 * any other (or a mapped code where a kind says so); 0 in a request. */
typedef struct QD_EventRelayResult {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t targetConnId;
    int32_t result;
    uint8_t unused[QD_EVENT_PARTIES_AT - 20];
    QD_EventAgent from;
    QD_EventAgent to;
} QD_EventRelayResult;
QD_ASSERT_OFFSET(QD_EventRelayResult, result, 16);
QD_ASSERT_OFFSET(QD_EventRelayResult, from, 3448);
QD_ASSERT_OFFSET(QD_EventRelayResult, to, 3517);

typedef struct QD_EventNotice {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t targetConnId;
    const QD_EventBody* content; /* inside the received message */
    uint8_t unused[QD_EVENT_PARTIES_AT - 24];
    QD_EventAgent from;
    QD_EventAgent to;
} QD_EventNotice;
QD_ASSERT_OFFSET(QD_EventNotice, content, 16);
QD_ASSERT_OFFSET(QD_EventNotice, from, 3448);
QD_ASSERT_OFFSET(QD_EventNotice, to, 3517);

typedef struct QD_EventMonitorVideo {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t targetConnId;
    QD_MonitorVideo video;
    uint8_t unused[QD_EVENT_PARTIES_AT - 72];
    QD_EventAgent from;
    QD_EventAgent to;
} QD_EventMonitorVideo;
QD_ASSERT_OFFSET(QD_EventMonitorVideo, video, 16);
QD_ASSERT_OFFSET(QD_EventMonitorVideo, from, 3448);
QD_ASSERT_OFFSET(QD_EventMonitorVideo, to, 3517);

typedef struct QD_EventMonitorAudio {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t targetConnId;
    QD_MonitorAudio audio;
    uint8_t unused[QD_EVENT_PARTIES_AT - 64];
    QD_EventAgent from;
    QD_EventAgent to;
} QD_EventMonitorAudio;
QD_ASSERT_OFFSET(QD_EventMonitorAudio, audio, 16);
QD_ASSERT_OFFSET(QD_EventMonitorAudio, from, 3448);
QD_ASSERT_OFFSET(QD_EventMonitorAudio, to, 3517);

typedef struct QD_EventAuthoritySet {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t targetConnId; /* not read */
    int32_t authorityNumber;
    uint32_t reserved2;
    const QD_AuthoritySetInfo* entries; /* authorityNumber changes, inside the received message */
    uint8_t unused[QD_EVENT_PARTIES_AT - 32];
    QD_EventAgent from;
    QD_EventAgent to;
} QD_EventAuthoritySet;
QD_ASSERT_OFFSET(QD_EventAuthoritySet, authorityNumber, 16);
QD_ASSERT_OFFSET(QD_EventAuthoritySet, entries, 24);
QD_ASSERT_OFFSET(QD_EventAuthoritySet, from, 3448);
QD_ASSERT_OFFSET(QD_EventAuthoritySet, to, 3517);

typedef struct QD_EventAuthorityGet {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t targetConnId; /* not read */
    int32_t startNum;
    int32_t readNum;
    int32_t result;
    uint32_t reserved2;
    const QD_AuthorityGetInfo* entries; /* readNum cards, inside the received answer */
    uint8_t unused[QD_EVENT_PARTIES_AT - 40];
    QD_EventAgent from;
    QD_EventAgent to;
} QD_EventAuthorityGet;
QD_ASSERT_OFFSET(QD_EventAuthorityGet, startNum, 16);
QD_ASSERT_OFFSET(QD_EventAuthorityGet, readNum, 20);
QD_ASSERT_OFFSET(QD_EventAuthorityGet, result, 24);
QD_ASSERT_OFFSET(QD_EventAuthorityGet, entries, 32);
QD_ASSERT_OFFSET(QD_EventAuthorityGet, from, 3448);
QD_ASSERT_OFFSET(QD_EventAuthorityGet, to, 3517);

typedef struct QD_EventPasswordReset {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t targetConnId; /* not read */
    const char* reset;     /* the reset text, NUL-terminated, in a copy of 64 bytes */
    uint8_t unused[QD_EVENT_PARTIES_AT - 24];
    QD_EventAgent from;
    QD_EventAgent to;
} QD_EventPasswordReset;
QD_ASSERT_OFFSET(QD_EventPasswordReset, reset, 16);
QD_ASSERT_OFFSET(QD_EventPasswordReset, from, 3448);
QD_ASSERT_OFFSET(QD_EventPasswordReset, to, 3517);

typedef struct QD_EventGrantConfig {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t targetConnId;
    uint8_t reserved2[8];
    const QD_GrantConfig* config; /* inside the received message */
    uint8_t unused[QD_EVENT_PARTIES_AT - 32];
    QD_EventAgent from;
    QD_EventAgent to;
} QD_EventGrantConfig;
QD_ASSERT_OFFSET(QD_EventGrantConfig, config, 24);
QD_ASSERT_OFFSET(QD_EventGrantConfig, from, 3448);
QD_ASSERT_OFFSET(QD_EventGrantConfig, to, 3517);

typedef struct QD_EventInfoPublish {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t targetConnId;
    const QD_InfoPublishBody* info; /* inside the received message */
    uint8_t unused[QD_EVENT_PARTIES_AT - 24];
    QD_EventAgent from;
    QD_EventAgent to;
} QD_EventInfoPublish;
QD_ASSERT_OFFSET(QD_EventInfoPublish, info, 16);
QD_ASSERT_OFFSET(QD_EventInfoPublish, from, 3448);
QD_ASSERT_OFFSET(QD_EventInfoPublish, to, 3517);

typedef struct QD_EventInfoConfirm {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t targetConnId;
    const QD_InfoConfirmBody* info; /* inside the received message */
    uint8_t unused[QD_EVENT_PARTIES_AT - 24];
    QD_EventAgent from;
    QD_EventAgent to;
} QD_EventInfoConfirm;
QD_ASSERT_OFFSET(QD_EventInfoConfirm, info, 16);
QD_ASSERT_OFFSET(QD_EventInfoConfirm, from, 3448);
QD_ASSERT_OFFSET(QD_EventInfoConfirm, to, 3517);

typedef struct QD_EventDevConfig {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t targetConnId;
    QD_DevConfigReply* reply; /* the library's; a query's config is the host's to fill */
    uint8_t unused[QD_EVENT_PARTIES_AT - 24];
    QD_EventAgent from;
    QD_EventAgent to;
} QD_EventDevConfig;
QD_ASSERT_OFFSET(QD_EventDevConfig, reply, 16);
QD_ASSERT_OFFSET(QD_EventDevConfig, from, 3448);
QD_ASSERT_OFFSET(QD_EventDevConfig, to, 3517);

#endif /* QDS_QDEVENTSRELAY_H */
