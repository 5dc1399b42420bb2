/*
 * Call signalling: event class 6.
 *
 * Every call message that a registered device sends (invitation, its
 * answers, acknowledgement, preview, leave message, cancel, bye and the
 * call's own heartbeat) is shown to the host before it is passed on to the
 * other party. The library keeps no call state and never answers a call
 * message itself: ringing, answering, hanging up and their time-outs are
 * the business of the two devices and of the host.
 *
 * Thread: the receive thread of the instance. connId is the connection the
 * message came from; seq is 0. The record lives for the callback only and
 * holds no pointer.
 *
 * Result: 0 passes the message on; any other value drops it, and the
 * sending device is not told (it learns of it by its own time-outs).
 *
 * targetConnId is 0 when the callback starts. The host may write a
 * connection id there to choose where the message goes; it is read when
 * the callback returns 0. Left at 0, the message goes to the connection of
 * the party the message names: an invitation, acknowledgement or cancel to
 * its "to" party, their answers to its "from" party; a message that either
 * party may send inside a call (preview, leave message, bye, heartbeat and
 * their answers) to its "from" party unless that is the sender, and then
 * to its "to" party. Preview answers, bye, heartbeat and their answers also
 * go to the "to" party when the first choice finds no connection (a named
 * id that does not exist included). A target that is not registered drops
 * the message. The message is sent unchanged but for the target's session
 * token.
 *
 * Every kind carries both parties, from at byte 3448 and to at byte 3517.
 */
#ifndef QDS_QDEVENTSCALL_H
#define QDS_QDEVENTSCALL_H

#include "QDTypes.h"

#define QD_EVENT_CALL 6u

/* Kinds. They follow the host's numbering, not the call codes.
 *
 *   QD_CALL_INVITE         QD_EventCallMedia: the caller's streams
 *   QD_CALL_RINGING        QD_EventCallRinging: answered 180; also any other
 *                          answer below 300 but 200, with its limits zero
 *   QD_CALL_CANCEL_RSP     QD_EventCallResult, result 0
 *   QD_CALL_CANCEL         QD_EventCallCancel
 *   QD_CALL_ANSWERED       QD_EventCallMedia: answered 200, with the called
 *                          device's streams
 *   QD_CALL_ACK            QD_EventCallResult, result 0
 *   QD_CALL_PREVIEW        QD_EventCallMedia: videoReceive only, always zero
 *                          (the stream does not travel)
 *   QD_CALL_LEAVE_MSG      QD_EventCallMedia: audioReceive only, always zero
 *   QD_CALL_PREVIEW_RSP    QD_EventCallResult, result 0
 *   QD_CALL_LEAVE_MSG_RSP  QD_EventCallResult, result 0
 *   QD_CALL_BYE            QD_EventCallResult, result 0
 *   QD_CALL_INVITE_FAILED  the same kind: answered 300 or more, result
 *                          QD_CALL_FAILED_...
 *   QD_CALL_BYE_RSP        QD_EventCallResult, result 0
 *   QD_CALL_HEARTBEAT      QD_EventCallResult, result 0; once passed, the
 *                          sender counts as alive (its keep-alive misses
 *                          start again from 0)
 *   QD_CALL_HEARTBEAT_RSP  QD_EventCallResult, result 0
 */
#define QD_CALL_INVITE 1u
#define QD_CALL_RINGING 2u
#define QD_CALL_CANCEL_RSP 3u
#define QD_CALL_CANCEL 4u
#define QD_CALL_ANSWERED 5u
#define QD_CALL_ACK 6u
#define QD_CALL_PREVIEW 7u
#define QD_CALL_LEAVE_MSG 8u
#define QD_CALL_PREVIEW_RSP 9u
#define QD_CALL_LEAVE_MSG_RSP 10u
#define QD_CALL_BYE 11u
#define QD_CALL_INVITE_FAILED 11u
#define QD_CALL_BYE_RSP 12u
#define QD_CALL_HEARTBEAT 13u
#define QD_CALL_HEARTBEAT_RSP 14u

/* The result of QD_CALL_INVITE_FAILED by the answer's status. */
#define QD_CALL_FAILED_801 (-7)
#define QD_CALL_FAILED_802 (-9)
#define QD_CALL_FAILED_803 (-10)
#define QD_CALL_FAILED_804 (-8)
#define QD_CALL_FAILED_805 (-6)
#define QD_CALL_FAILED_806 (-11)
#define QD_CALL_FAILED_807 (-12)
#define QD_CALL_FAILED_OTHER (-10001) /* any other status of 300 or more */

/* A video stream as the message describes it. */
typedef struct QD_CallVideo {
    uint32_t encoding;
    uint32_t mediaFormat;
    uint32_t bitrate;
    uint32_t frameRate;
    uint32_t transProtocol;
    char ipAddress[32];
    uint16_t port;
    uint8_t reserved[2];
} QD_CallVideo;
QD_ASSERT_SIZE(QD_CallVideo, 56);
QD_ASSERT_OFFSET(QD_CallVideo, ipAddress, 20);
QD_ASSERT_OFFSET(QD_CallVideo, port, 52);

/* An audio stream. */
typedef struct QD_CallAudio {
    uint32_t encoding;
    uint32_t bitrate;
    uint32_t transProtocol;
    char ipAddress[32];
    uint16_t port;
    uint8_t reserved[2];
} QD_CallAudio;
QD_ASSERT_SIZE(QD_CallAudio, 48);
QD_ASSERT_OFFSET(QD_CallAudio, ipAddress, 12);
QD_ASSERT_OFFSET(QD_CallAudio, port, 44);

/* The called device's limits in a ringing answer. */
typedef struct QD_CallLimits {
    uint32_t maxRingTime;
    uint32_t maxLeaveTime;
    uint32_t maxTalkTime;
    uint32_t mediaSaveFlag;
} QD_CallLimits;
QD_ASSERT_SIZE(QD_CallLimits, 16);

#define QD_CALL_PARTIES_AT 3448

/* QD_CALL_INVITE, QD_CALL_ANSWERED, QD_CALL_PREVIEW, QD_CALL_LEAVE_MSG. The
 * streams stand in their own order: video-receive first. */
typedef struct QD_EventCallMedia {
    uint32_t eventClass; /* QD_EVENT_CALL */
    uint32_t reserved;
    uint32_t kind;         /* QD_CALL_... */
    uint32_t targetConnId; /* the host's to write; see above */
    QD_CallVideo videoReceive;
    QD_CallVideo videoSend;
    QD_CallAudio audioReceive;
    QD_CallAudio audioSend;
    uint8_t unused[QD_CALL_PARTIES_AT - 224];
    QD_EventAgent from;
    QD_EventAgent to;
} QD_EventCallMedia;
QD_ASSERT_OFFSET(QD_EventCallMedia, targetConnId, 12);
QD_ASSERT_OFFSET(QD_EventCallMedia, videoReceive, 16);
QD_ASSERT_OFFSET(QD_EventCallMedia, videoSend, 72);
QD_ASSERT_OFFSET(QD_EventCallMedia, audioReceive, 128);
QD_ASSERT_OFFSET(QD_EventCallMedia, audioSend, 176);
QD_ASSERT_OFFSET(QD_EventCallMedia, from, 3448);
QD_ASSERT_OFFSET(QD_EventCallMedia, to, 3517);

/* QD_CALL_RINGING. The streams of the answer are passed on, not shown. */
typedef struct QD_EventCallRinging {
    uint32_t eventClass; /* QD_EVENT_CALL */
    uint32_t reserved;
    uint32_t kind; /* QD_CALL_RINGING */
    uint32_t targetConnId;
    uint8_t unused1[208];
    QD_CallLimits limits;
    uint8_t unused2[QD_CALL_PARTIES_AT - 240];
    QD_EventAgent from;
    QD_EventAgent to;
} QD_EventCallRinging;
QD_ASSERT_OFFSET(QD_EventCallRinging, limits, 224);
QD_ASSERT_OFFSET(QD_EventCallRinging, from, 3448);
QD_ASSERT_OFFSET(QD_EventCallRinging, to, 3517);

/* QD_CALL_CANCEL_RSP, QD_CALL_ACK, QD_CALL_PREVIEW_RSP,
 * QD_CALL_LEAVE_MSG_RSP, QD_CALL_BYE (or QD_CALL_INVITE_FAILED),
 * QD_CALL_BYE_RSP, QD_CALL_HEARTBEAT, QD_CALL_HEARTBEAT_RSP. */
typedef struct QD_EventCallResult {
    uint32_t eventClass; /* QD_EVENT_CALL */
    uint32_t reserved;
    uint32_t kind;
    uint32_t targetConnId;
    int32_t result; /* 0, or QD_CALL_FAILED_... for a failed invitation */
    uint8_t unused[QD_CALL_PARTIES_AT - 20];
    QD_EventAgent from;
    QD_EventAgent to;
} QD_EventCallResult;
QD_ASSERT_OFFSET(QD_EventCallResult, result, 16);
QD_ASSERT_OFFSET(QD_EventCallResult, from, 3448);
QD_ASSERT_OFFSET(QD_EventCallResult, to, 3517);

/* QD_CALL_CANCEL. */
typedef struct QD_EventCallCancel {
    uint32_t eventClass; /* QD_EVENT_CALL */
    uint32_t reserved;
    uint32_t kind; /* QD_CALL_CANCEL */
    uint32_t targetConnId;
    int32_t delLeaveMsg; /* whether the called device deletes the message left so far; 0 when not sent */
    uint8_t unused[QD_CALL_PARTIES_AT - 20];
    QD_EventAgent from;
    QD_EventAgent to;
} QD_EventCallCancel;
QD_ASSERT_OFFSET(QD_EventCallCancel, delLeaveMsg, 16);
QD_ASSERT_OFFSET(QD_EventCallCancel, from, 3448);
QD_ASSERT_OFFSET(QD_EventCallCancel, to, 3517);

#endif /* QDS_QDEVENTSCALL_H */
