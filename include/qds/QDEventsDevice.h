/*
 * Events of the device services: the QDO area query, the user password
 * change, alarm reports, notifications, the web-service address, state
 * notices, device information and the two extension queries.
 *
 * Every event here runs on the instance's receive thread. A pointer in an
 * event designates memory of the library that lives only for the duration
 * of the callback; the host copies what it wants to keep. What the callback
 * returns:
 *   - a request of the peer: 0 accepts it (status 200), any other value
 *     refuses it (status 801 or 603, as each class says); where the host
 *     answers with data, it writes the data during the callback, and data
 *     written before a refusal does not travel;
 *   - an answer to the host's own request, or its time-out: the event
 *     carries the request's sequence number and the value is not used.
 *
 * The result of an answer is QD_RESULT_OK for status 200, QD_RESULT_REFUSED
 * for any other status or for a 200 whose body was damaged, and
 * QD_RESULT_TIMEOUT when no answer came within the request time-out; each
 * class names its exceptions. The library sends only two of these
 * requests itself: QD_ChangeUserPassword and QD_NotifyQDC. The answers to
 * the others never reach the host.
 */
#ifndef QDS_QDEVENTSDEVICE_H
#define QDS_QDEVENTSDEVICE_H

#include "QDMsgDevice.h"
#include "QDMsgService.h"
#include "QDMsgSystem.h"
#include "QDTypes.h"

/* ---- Class 7, kinds 5 and 6: the user password change.
 * QD_PASSWORD_CHANGE_REQ: a peer asks to change a password; the library
 * keeps no password, so checking the old one and keeping the new one is
 * the host's business. 0 accepts (200), any other value refuses (801).
 * QD_PASSWORD_CHANGE_RSP: the answer to QD_ChangeUserPassword:
 * QD_RESULT_OK, QD_RESULT_STATUS_810, QD_RESULT_REFUSED for any other
 * status, or QD_RESULT_TIMEOUT. The library never logs a password. */
#ifndef QD_EVENT_PASSWORD
#define QD_EVENT_PASSWORD 7u
#endif
#define QD_PASSWORD_CHANGE_REQ 5u
#define QD_PASSWORD_CHANGE_RSP 6u
#define QD_RESULT_STATUS_810 (-18) /* refused with status 810 */

/* The two texts of a change, each NUL-terminated, at most 63 characters. */
typedef struct QD_PasswordChange {
    char oldPassword[64];
    char newPassword[64];
} QD_PasswordChange;
QD_ASSERT_SIZE(QD_PasswordChange, 128);
QD_ASSERT_OFFSET(QD_PasswordChange, newPassword, 64);

typedef struct QD_EventPasswordChange {
    uint32_t eventClass; /* QD_EVENT_PASSWORD */
    uint32_t reserved;
    uint32_t kind; /* QD_PASSWORD_CHANGE_REQ */
    uint32_t unused;
    const QD_PasswordChange* change;
} QD_EventPasswordChange;
QD_ASSERT_OFFSET(QD_EventPasswordChange, change, 16);

typedef struct QD_EventPasswordChangeResult {
    uint32_t eventClass; /* QD_EVENT_PASSWORD */
    uint32_t reserved;
    uint32_t kind; /* QD_PASSWORD_CHANGE_RSP */
    uint32_t unused;
    int32_t result;
} QD_EventPasswordChangeResult;
QD_ASSERT_OFFSET(QD_EventPasswordChangeResult, result, 16);

/* ---- Class 9, kinds 1 and 2: alarm reports. QD_ALARM_REQ: a peer reports
 * an alarm; 0 accepts (200), any other value refuses (603). The library
 * gives the four numbers no meaning of its own. QD_ALARM_RSP never reaches
 * the host. */
#ifndef QD_EVENT_ALARM
#define QD_EVENT_ALARM 9u
#endif
#define QD_ALARM_REQ 1u
#define QD_ALARM_RSP 2u

typedef struct QD_EventAlarm {
    uint32_t eventClass; /* QD_EVENT_ALARM */
    uint32_t reserved;
    uint32_t kind; /* QD_ALARM_REQ */
    uint32_t unused;
    const QD_AlarmInfo* alarm; /* a field the report left out reads 0 */
} QD_EventAlarm;
QD_ASSERT_OFFSET(QD_EventAlarm, alarm, 16);

typedef struct QD_EventAlarmResult {
    uint32_t eventClass; /* QD_EVENT_ALARM */
    uint32_t reserved;
    uint32_t kind; /* QD_ALARM_RSP */
    uint32_t unused;
    int32_t result;
} QD_EventAlarmResult;
QD_ASSERT_OFFSET(QD_EventAlarmResult, result, 16);

/* ---- Class 21: the extension query. QD_EXTENSION_QUERY_REQ: a peer asks
 * for the extensions of agentInfo, and the host is called twice with the
 * same record. First (list null): return 0 after writing the number of
 * entries into count, or any other value to refuse (603). A count above
 * QD_EXTENSION_MAX is refused (603), since its entries may not fit one
 * answer. Second, only for a count above 0: list holds count zeroed
 * entries; fill them and return 0 to send them, any other value to refuse
 * (603, no entries). A count lowered in the second call sends that many;
 * a raised one still sends the entries of the list, no more.
 * QD_EXTENSION_QUERY_RSP never reaches the host. */
#define QD_EVENT_EXTENSION 21u
#define QD_EXTENSION_QUERY_REQ 1u
#define QD_EXTENSION_QUERY_RSP 2u
#define QD_EXTENSION_MAX 697

typedef struct QD_EventExtension {
    uint32_t eventClass; /* QD_EVENT_EXTENSION */
    uint32_t reserved;
    uint32_t kind;
    QD_EventAgent agentInfo; /* _REQ: the agent asked about */
    uint8_t unused1[7];
    int32_t count; /* _REQ: the host's to write; _RSP: the entries, or a result */
    uint32_t unused2;
    QD_ExtensionAgentRecord* list;
    uint8_t unused3[3344];
    QD_EventAgent from; /* the message's two parties */
    QD_EventAgent to;
} QD_EventExtension;
QD_ASSERT_SIZE(QD_EventExtension, 3592);
QD_ASSERT_OFFSET(QD_EventExtension, agentInfo, 12);
QD_ASSERT_OFFSET(QD_EventExtension, count, 88);
QD_ASSERT_OFFSET(QD_EventExtension, list, 96);
QD_ASSERT_OFFSET(QD_EventExtension, from, 3448);
QD_ASSERT_OFFSET(QD_EventExtension, to, 3517);

/* ---- Class 22: notifications. QD_NOTIFY_QDC_REQ: a peer announces a party
 * with a notify state; 0 accepts (200), any other value refuses (603).
 * QD_NOTIFY_QDC_RSP: the answer to QD_NotifyQDC: QD_RESULT_OK,
 * QD_RESULT_NOTIFY_REFUSED for any other status, or QD_RESULT_TIMEOUT (no
 * parties then). The library gives the state and the party no meaning of
 * its own. */
#define QD_EVENT_NOTIFY_QDC 22u
#define QD_NOTIFY_QDC_REQ 1u
#define QD_NOTIFY_QDC_RSP 2u
#define QD_RESULT_NOTIFY_REFUSED (-1)

typedef struct QD_EventNotifyQdc {
    uint32_t eventClass; /* QD_EVENT_NOTIFY_QDC */
    uint32_t reserved;
    uint32_t kind; /* QD_NOTIFY_QDC_REQ */
    uint32_t notifyState;
    QD_EventAgent agent; /* the party announced */
    uint8_t unused[3363];
    QD_EventAgent from; /* the message's two parties */
    QD_EventAgent to;
} QD_EventNotifyQdc;
QD_ASSERT_OFFSET(QD_EventNotifyQdc, notifyState, 12);
QD_ASSERT_OFFSET(QD_EventNotifyQdc, agent, 16);
QD_ASSERT_OFFSET(QD_EventNotifyQdc, from, 3448);
QD_ASSERT_OFFSET(QD_EventNotifyQdc, to, 3517);

typedef struct QD_EventNotifyQdcResult {
    uint32_t eventClass; /* QD_EVENT_NOTIFY_QDC */
    uint32_t reserved;
    uint32_t kind; /* QD_NOTIFY_QDC_RSP */
    uint32_t unused1;
    int32_t result;
    uint8_t unused2[3428];
    QD_EventAgent from; /* the answer's two parties */
    QD_EventAgent to;
} QD_EventNotifyQdcResult;
QD_ASSERT_OFFSET(QD_EventNotifyQdcResult, result, 16);
QD_ASSERT_OFFSET(QD_EventNotifyQdcResult, from, 3448);
QD_ASSERT_OFFSET(QD_EventNotifyQdcResult, to, 3517);

/* ---- Class 23: the QDO area query. QD_QDO_AREA_QUERY_REQ: a peer asks for
 * the QDO devices of its area; the host fills *list (a count of 1 to 20
 * and as many entries; only their tel-num, device id and display name
 * travel) and returns 0, or refuses with any other value (801, no list).
 * Any other count sends no list. QD_QDO_AREA_QUERY_RSP never reaches the
 * host. */
#define QD_EVENT_QDO_AREA 23u
#define QD_QDO_AREA_QUERY_REQ 1u
#define QD_QDO_AREA_QUERY_RSP 2u

typedef struct QD_EventQdoArea {
    uint32_t eventClass; /* QD_EVENT_QDO_AREA */
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_QdoAreaList* list; /* _REQ: cleared, the host's to fill; _RSP: null unless QD_RESULT_OK */
    int32_t result;       /* _REQ: 0 */
} QD_EventQdoArea;
QD_ASSERT_OFFSET(QD_EventQdoArea, list, 16);
QD_ASSERT_OFFSET(QD_EventQdoArea, result, 24);

/* ---- Class 27: the web-service address. QD_WEB_SERVICE_URL_REQ: a peer
 * asks for it; the host fills *url (the texts it leaves empty do not
 * travel) and returns 0, or refuses with any other value (801 with no
 * content: nothing of *url travels). QD_WEB_SERVICE_URL_RSP never reaches
 * the host. The library never
 * logs the credentials. */
#define QD_EVENT_WEB_SERVICE_URL 27u
#define QD_WEB_SERVICE_URL_REQ 1u
#define QD_WEB_SERVICE_URL_RSP 2u

typedef struct QD_EventWebServiceUrl {
    uint32_t eventClass; /* QD_EVENT_WEB_SERVICE_URL */
    uint32_t reserved;
    uint32_t kind;
    int32_t result;        /* _RSP only */
    QD_WebServiceUrl* url; /* _REQ: cleared, the host's to fill */
} QD_EventWebServiceUrl;
QD_ASSERT_OFFSET(QD_EventWebServiceUrl, result, 12);
QD_ASSERT_OFFSET(QD_EventWebServiceUrl, url, 16);

/* ---- Class 28: state notices. QD_STATE_NOTIFY_REQ: a peer tells its
 * state, a number the library gives no meaning; 0 acknowledges it (200),
 * any other value refuses (801). QD_STATE_NOTIFY_RSP never reaches the
 * host. */
#define QD_EVENT_STATE_NOTIFY 28u
#define QD_STATE_NOTIFY_REQ 1u
#define QD_STATE_NOTIFY_RSP 2u

typedef struct QD_EventStateNotify {
    uint32_t eventClass; /* QD_EVENT_STATE_NOTIFY */
    uint32_t reserved;
    uint32_t kind; /* QD_STATE_NOTIFY_REQ */
    uint32_t state;
} QD_EventStateNotify;
QD_ASSERT_OFFSET(QD_EventStateNotify, state, 12);

typedef struct QD_EventStateNotifyResult {
    uint32_t eventClass; /* QD_EVENT_STATE_NOTIFY */
    uint32_t reserved;
    uint32_t kind; /* QD_STATE_NOTIFY_RSP */
    int32_t result;
} QD_EventStateNotifyResult;
QD_ASSERT_OFFSET(QD_EventStateNotifyResult, result, 12);

/* ---- Class 29: device information. QD_DEVICE_INFO_REQ: a peer asks for
 * information on a device; the host is called twice with the same record.
 * First (data null): return 0 after writing into length the number of
 * bytes it will give (0 sends none), or any other value to refuse (801).
 * A length above QD_DEVICE_INFO_MAX is refused (801), since its bytes
 * cannot fit one answer. Second, only for a length above 0: data holds
 * length zeroed bytes; fill them and return 0 to send them, any other
 * value to refuse (801, no bytes). A length changed in the second call is
 * not read. A refusal answers command 0 and no device id. The library never
 * logs the bytes. QD_DEVICE_INFO_RSP never reaches the host. */
#define QD_EVENT_DEVICE_INFO 29u
#define QD_DEVICE_INFO_REQ 1u
#define QD_DEVICE_INFO_RSP 2u
#define QD_DEVICE_INFO_MAX 260604

typedef struct QD_EventDeviceInfo {
    uint32_t eventClass; /* QD_EVENT_DEVICE_INFO */
    uint32_t reserved;
    uint32_t kind;
    uint32_t command; /* the request's command number */
    char deviceId[20];
    int32_t result; /* _REQ: 0 */
    uint8_t* data;
    int32_t length; /* bytes at data */
} QD_EventDeviceInfo;
QD_ASSERT_OFFSET(QD_EventDeviceInfo, command, 12);
QD_ASSERT_OFFSET(QD_EventDeviceInfo, deviceId, 16);
QD_ASSERT_OFFSET(QD_EventDeviceInfo, result, 36);
QD_ASSERT_OFFSET(QD_EventDeviceInfo, data, 40);
QD_ASSERT_OFFSET(QD_EventDeviceInfo, length, 48);

/* ---- Class 153: the second extension query. QD_EXT_QUERY2_REQ: a peer
 * names a device id; the host writes the virtual code (and may rewrite the
 * device id) in *info and returns 0 to send it, any other value to refuse
 * (603 with an empty content: nothing of *info travels). QD_EXT_QUERY2_RSP
 * never reaches the host. */
#define QD_EVENT_EXT_QUERY2 153u
#define QD_EXT_QUERY2_REQ 1u
#define QD_EXT_QUERY2_RSP 2u

/* An answer to a second extension query: the info only with QD_RESULT_OK. */
typedef struct QD_ExtQuery2Result {
    int32_t result;
    QD_ExtQuery2Info info;
} QD_ExtQuery2Result;
QD_ASSERT_SIZE(QD_ExtQuery2Result, 44);
QD_ASSERT_OFFSET(QD_ExtQuery2Result, info, 4);

typedef struct QD_EventExtQuery2 {
    uint32_t eventClass; /* QD_EVENT_EXT_QUERY2 */
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    union {
        QD_ExtQuery2Info* info;           /* _REQ: the request's device id, the host's to fill */
        const QD_ExtQuery2Result* answer; /* _RSP */
    } u;
} QD_EventExtQuery2;
QD_ASSERT_OFFSET(QD_EventExtQuery2, u, 16);

#endif /* QDS_QDEVENTSDEVICE_H */
