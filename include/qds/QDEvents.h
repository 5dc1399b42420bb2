/*
 * The event record handed to the callback.
 *
 * Every event is 3600 bytes, zero-filled before its fields are written, so
 * every byte an event does not name reads 0. It lives in the library's
 * memory for the duration of one callback; a pointer inside it designates
 * memory that lives no longer.
 *
 * The record is a union of views. Each view is one event's whole layout,
 * beginning with the event class and kind; the host reads head.eventClass
 * and head.kind, then the view that the class and kind name. No host needs
 * a byte offset: each view's fields carry their names, and their offsets
 * are pinned below.
 */
#ifndef QDS_QDEVENTS_H
#define QDS_QDEVENTS_H

#include "QDTypes.h"

#define QD_EVENT_RECORD_SIZE 3600

/* What every event begins with. */
typedef struct QD_EventHead {
    uint32_t eventClass; /* the service that raised it */
    uint32_t reserved;   /* 0 */
    uint32_t kind;       /* the event within its class; a response's kind is its request's plus 1. Not a
                            kind in class 1 (a negative int32_t), 2 (the peer's role), 3 (the result) and
                            12 (0): read the class first */
} QD_EventHead;
QD_ASSERT_SIZE(QD_EventHead, 12);

/* Results that answers and outcomes carry. */
#define QD_RESULT_OK 0             /* the peer answered 200 */
#define QD_RESULT_SEND_FAILED (-2) /* the register request could not be sent */
#define QD_RESULT_TIMEOUT (-4)     /* no answer within the request time-out */
#define QD_RESULT_REFUSED (-7)     /* refused: status 801, or any status without a code of its own */
#define QD_RESULT_STATUS_802 (-9)  /* refused with status 802 */
#define QD_RESULT_STATUS_806 (-11) /* refused with status 806 */
#define QD_RESULT_CHALLENGE (-13)  /* status 808: answer the challenge */
#define QD_RESULT_STATUS_809 (-14) /* refused with status 809 */
#define QD_RESULT_FAILED (-10001)  /* this side failed (a send or a timer) */

/* What a callback returns. */
#define QD_ANSWER_ACCEPT 0u /* accept a request */
#define QD_ANSWER_RETRY 1u  /* register again by itself (lost or refused registrations) */

/* ---- Class 1: a connection's state changed. Runs on the receive thread
 * (on the releasing thread, with instance id 0, for the connections of an
 * instance being released over TCP). For a connection this
 * instance opened, answering QD_ANSWER_RETRY registers again by itself
 * (DISCONNECTED, KEEPALIVE_TIMEOUT). */
#define QD_EVENT_CONNECTION 1u
#define QD_CONNECTION_DISCONNECTED (-3)      /* the TCP peer went away */
#define QD_CONNECTION_KEEPALIVE_TIMEOUT (-5) /* the peer fell silent; the connection is reset */
#define QD_CONNECTION_REPLACED (-17)         /* the registered device registered again from the same address and MAC */
typedef struct QD_EventConnection {
    uint32_t eventClass; /* QD_EVENT_CONNECTION */
    uint32_t reserved;
    int32_t kind; /* QD_CONNECTION_... */
} QD_EventConnection;
QD_ASSERT_OFFSET(QD_EventConnection, kind, 8);

/* ---- Class 2: a peer asks to register. Receive thread. Return 0 to accept
 * (status 200); QD_RESULT_REFUSED, QD_RESULT_STATUS_802, _806 or _809 to
 * refuse with that status (any other value refuses with 801); or
 * QD_RESULT_CHALLENGE after writing a challenge text into `challenge`
 * (status 808). The peer then registers again with a digest in `password`,
 * which the host checks itself: no function of the library does. The
 * digest is the MD5 of 32 bytes, the first 16 bytes of the password text
 * that the challenged request carried and then the first 16 bytes of the
 * challenge, each padded with zeros, written as 32 upper-case hex digits. */
#define QD_EVENT_REGISTER_REQUEST 2u
typedef struct QD_EventRegisterRequest {
    uint32_t eventClass; /* QD_EVENT_REGISTER_REQUEST */
    uint32_t reserved;
    uint32_t uaType;   /* the peer's role in its low byte */
    uint32_t peerPort; /* the peer's source port as seen here */
    char deviceId[20];
    char ipAddress[32]; /* as the peer reports it */
    char macAddress[20];
    char firmwareVersion[32];
    char password[64];  /* the peer's password, or its 32-digit credential digest */
    char challenge[64]; /* the host's to write, read only with QD_RESULT_CHALLENGE */
} QD_EventRegisterRequest;
QD_ASSERT_OFFSET(QD_EventRegisterRequest, uaType, 8);
QD_ASSERT_OFFSET(QD_EventRegisterRequest, peerPort, 12);
QD_ASSERT_OFFSET(QD_EventRegisterRequest, deviceId, 16);
QD_ASSERT_OFFSET(QD_EventRegisterRequest, ipAddress, 36);
QD_ASSERT_OFFSET(QD_EventRegisterRequest, macAddress, 68);
QD_ASSERT_OFFSET(QD_EventRegisterRequest, firmwareVersion, 88);
QD_ASSERT_OFFSET(QD_EventRegisterRequest, password, 120);
QD_ASSERT_OFFSET(QD_EventRegisterRequest, challenge, 184);

/* ---- Class 3: the outcome of a registration. Receive thread (network
 * thread for QD_RESULT_SEND_FAILED in TCP mode). On the side that
 * registered: QD_RESULT_OK, a refusal, QD_RESULT_TIMEOUT (no answer; the
 * socket is closed), or QD_RESULT_CHALLENGE with the peer's challenge and
 * the credential last sent, which the host may change before it returns 0
 * to answer the challenge. After a refusal or time-out, QD_ANSWER_RETRY
 * registers again after the request time-out; any other answer leaves the
 * connection idle. While the event of a failed attempt runs (a challenge
 * included), the connection is idle: a QD_Register made from it starts a
 * new attempt, and then neither the answer to the challenge nor the retry
 * is made. On the registrar's side: QD_RESULT_OK once a peer is
 * accepted, or QD_RESULT_FAILED. */
#define QD_EVENT_REGISTER_RESULT 3u
typedef struct QD_EventRegisterResult {
    uint32_t eventClass; /* QD_EVENT_REGISTER_RESULT */
    uint32_t reserved;
    int32_t result;     /* QD_RESULT_... */
    char challenge[64]; /* QD_RESULT_CHALLENGE: the peer's challenge */
    char password[64];  /* QD_RESULT_CHALLENGE: the credential last sent */
} QD_EventRegisterResult;
QD_ASSERT_OFFSET(QD_EventRegisterResult, result, 8);
QD_ASSERT_OFFSET(QD_EventRegisterResult, challenge, 12);
QD_ASSERT_OFFSET(QD_EventRegisterResult, password, 76);

/* ---- Class 12: a registered peer's keep-alive. Receive thread. 0 answers
 * it; any other value resets the connection without an answer. */
#define QD_EVENT_KEEPALIVE 12u

/* ---- Class 24: unregistration. Receive thread.
 * QD_UNREGISTER_REQUEST: the peer asks to unregister (seq is the request's
 * cseq); 0 accepts (200), any other value refuses (801).
 * QD_UNREGISTER_RESULT: the outcome of QD_UnRegister, with its sequence
 * number: QD_RESULT_OK, QD_RESULT_REFUSED or QD_RESULT_TIMEOUT (after which
 * the registration is gone on this side). */
#define QD_EVENT_UNREGISTER 24u
#define QD_UNREGISTER_REQUEST 1u
#define QD_UNREGISTER_RESULT 2u
typedef struct QD_EventUnregister {
    uint32_t eventClass; /* QD_EVENT_UNREGISTER */
    uint32_t reserved;
    uint32_t kind;  /* QD_UNREGISTER_... */
    int32_t result; /* QD_UNREGISTER_RESULT only */
} QD_EventUnregister;
QD_ASSERT_OFFSET(QD_EventUnregister, result, 12);

/* ---- Class 25: a device asks for a temporary account. Receive thread; the
 * device need not be registered. The host fills *reply and returns 0, or
 * refuses with any other value (status 603, no account sent). Both records
 * live for the callback only. */
#define QD_EVENT_TMP_ACCOUNT 25u
#define QD_TMP_ACCOUNT_QUERY 1u
struct QD_TmpAccountReq;
struct QD_TmpAccountRsp;
typedef struct QD_EventTmpAccount {
    uint32_t eventClass; /* QD_EVENT_TMP_ACCOUNT */
    uint32_t reserved;
    uint32_t kind;         /* QD_TMP_ACCOUNT_QUERY */
    uint32_t targetConnId; /* 0 */
    const struct QD_TmpAccountReq* request;
    struct QD_TmpAccountRsp* reply;
} QD_EventTmpAccount;
QD_ASSERT_OFFSET(QD_EventTmpAccount, request, 16);
QD_ASSERT_OFFSET(QD_EventTmpAccount, reply, 24);

/* The shape most events share: class, kind, the target connection of a
 * relayed message, and the payload that each event names. */
#define QD_EVENT_PAYLOAD_SIZE (QD_EVENT_RECORD_SIZE - 16)
typedef struct QD_EventPayload {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t targetConnId; /* relayed messages: the host may name the connection to send to; 0 means the one the message
                              names */
    uint8_t payload[QD_EVENT_PAYLOAD_SIZE];
} QD_EventPayload;
QD_ASSERT_OFFSET(QD_EventPayload, targetConnId, 12);
QD_ASSERT_OFFSET(QD_EventPayload, payload, 16);

#include "QDEventsAlarm.h"  /* alarm panel, alarm reporting, monitored devices, arming password */
#include "QDEventsCall.h"   /* call signalling */
#include "QDEventsDevice.h" /* area query, password change, alarm reports, notifications, device queries, extensions */
#include "QDEventsManagement.h" /* smart home, configuration, weather and information, management alarm */
#include "QDEventsRelay.h"      /* unlock, notices, monitoring, cards, grants, information, device configuration */

typedef union QD_EventRecord {
    uint8_t raw[QD_EVENT_RECORD_SIZE];
    QD_EventHead head;
    QD_EventPayload common;
    QD_EventConnection connection;
    QD_EventRegisterRequest registerRequest;
    QD_EventRegisterResult registerResult;
    QD_EventUnregister unregister;
    QD_EventTmpAccount tmpAccount;
    /* Alarm panel, alarm reporting, monitored devices, arming password (QDEventsAlarm.h). */
    QD_EventAcpPasswordNotify acpPasswordNotify;
    QD_EventAcpAlarmReport acpAlarmReport;
    QD_EventAcpParties acpParties;
    QD_EventAlarmReportStart alarmReportStart;
    QD_EventQdcAlarm qdcAlarm;
    QD_EventAlarmReportResult alarmReportResult;
    QD_EventAuthMonitorDevList authMonitorDevList;
    QD_EventArmPwd armPwd;
    /* Smart home, configuration, weather and information, management alarm (QDEventsManagement.h). */
    QD_EventMgsResult mgsResult;
    QD_EventMgsEmptyQuery mgsEmptyQuery;
    QD_EventMgsTypeQuery mgsTypeQuery;
    QD_EventShDeviceControl shDeviceControl;
    QD_EventShDeviceState shDeviceState;
    QD_EventShScene shScene;
    QD_EventShSceneDeviceFail shSceneDeviceFail;
    QD_EventShSceneChange shSceneChange;
    QD_EventShSceneArmState shSceneArmState;
    QD_EventShConfigVer shConfigVer;
    QD_EventShDownloadConfig shDownloadConfig;
    QD_EventShConfigUploadNotify shConfigUploadNotify;
    QD_EventShConfigUploadStart shConfigUploadStart;
    QD_EventShConfigUploadEnd shConfigUploadEnd;
    QD_EventShConfigChange shConfigChange;
    QD_EventShAmrDataReport shAmrDataReport;
    QD_EventShIpcGrant shIpcGrant;
    QD_EventWeatherQuery weatherQuery;
    QD_EventWeatherAnswer weatherAnswer;
    QD_EventWeatherReport weatherReport;
    QD_EventInfoAnswer infoAnswer;
    QD_EventInfoItem infoItem;
    QD_EventMgsAlarmIOAnswer mgsAlarmIOAnswer;
    QD_EventMgsAlarmArmRequest mgsAlarmArmRequest;
    QD_EventMgsAlarmArmAnswer mgsAlarmArmAnswer;
    QD_EventMgsAlarmDisArm mgsAlarmDisArm;
    QD_EventMgsAlarmStatus mgsAlarmStatus;
    /* Call signalling (QDEventsCall.h). */
    QD_EventCallMedia callMedia;
    QD_EventCallRinging callRinging;
    QD_EventCallResult callResult;
    QD_EventCallCancel callCancel;
    /* Area query, password change, alarm reports, notifications, device queries, extensions (QDEventsDevice.h). */
    QD_EventPasswordChange passwordChange;
    QD_EventPasswordChangeResult passwordChangeResult;
    QD_EventAlarm alarm;
    QD_EventAlarmResult alarmResult;
    QD_EventExtension extension;
    QD_EventNotifyQdc notifyQdc;
    QD_EventNotifyQdcResult notifyQdcResult;
    QD_EventQdoArea qdoArea;
    QD_EventWebServiceUrl webServiceUrl;
    QD_EventStateNotify stateNotify;
    QD_EventStateNotifyResult stateNotifyResult;
    QD_EventDeviceInfo deviceInfo;
    QD_EventExtQuery2 extQuery2;
    /* Door unlock, notices, monitoring, cards, password reset, grants, information, device configuration
     * (QDEventsRelay.h). */
    QD_EventRelay relay;
    QD_EventRelayResult relayResult;
    QD_EventNotice notice;
    QD_EventMonitorVideo monitorVideo;
    QD_EventMonitorAudio monitorAudio;
    QD_EventAuthoritySet authoritySet;
    QD_EventAuthorityGet authorityGet;
    QD_EventPasswordReset passwordReset;
    QD_EventGrantConfig grantConfig;
    QD_EventInfoPublish infoPublish;
    QD_EventInfoConfirm infoConfirm;
    QD_EventDevConfig devConfig;
    uint64_t alignment; /* the views hold pointers */
} QD_EventRecord;
QD_ASSERT_SIZE(QD_EventRecord, QD_EVENT_RECORD_SIZE);

#endif /* QDS_QDEVENTS_H */
