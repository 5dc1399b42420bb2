/*
 * Events of the alarm services: an alarm panel's messages, alarm reporting
 * and alarm notices, the list of devices a peer may monitor, and the arming
 * password.
 *
 * Every event here runs on the instance's receive thread. A pointer in an
 * event designates memory of the library that lives only for the duration
 * of the callback; the host copies what it wants to keep. For a received
 * request the callback's result is the host's verdict: 0 accepts (status
 * 200), any other value refuses (status 603). For an answer to the host's
 * own request, or its time-out, the event carries the request's sequence
 * number and the callback's result is ignored.
 */
#ifndef QDS_QDEVENTSALARM_H
#define QDS_QDEVENTSALARM_H

#include "QDMsgAlarmPanel.h"
#include "QDMsgDevice.h"
#include "QDTypes.h"

/* ---- Class 31: an alarm panel's password notice. The result is the
 * panel's acknowledgement: 0 is 200, any other value 603. */
#define QD_EVENT_ACP_NOTICE 31u
#define QD_ACP_PASSWORD_NOTIFY 1u

typedef struct QD_EventAcpPasswordNotify {
    uint32_t eventClass; /* QD_EVENT_ACP_NOTICE */
    uint32_t reserved;
    uint32_t kind;       /* QD_ACP_PASSWORD_NOTIFY */
    int32_t operateType; /* as the panel sent it */
    uint32_t time;       /* as the panel sent it */
    char detail[68];     /* NUL-terminated; at most 63 characters arrive */
    uint8_t unused[3360];
    QD_EventAgent from; /* the message's two parties */
    QD_EventAgent to;
} QD_EventAcpPasswordNotify;
QD_ASSERT_OFFSET(QD_EventAcpPasswordNotify, operateType, 12);
QD_ASSERT_OFFSET(QD_EventAcpPasswordNotify, time, 16);
QD_ASSERT_OFFSET(QD_EventAcpPasswordNotify, detail, 20);
QD_ASSERT_OFFSET(QD_EventAcpPasswordNotify, from, 3448);
QD_ASSERT_OFFSET(QD_EventAcpPasswordNotify, to, 3517);

/* ---- Class 32: an alarm panel's alarm report, zone query and set-up
 * request. The alarm report's result is the panel's answer: 0 is 200, any
 * other value 603. The zone query and the set-up request are never
 * answered, whatever the result; their content stays with the library and
 * the host learns only who sent them. */
#define QD_EVENT_ACP 32u
#define QD_ACP_ALARM_REPORT 1u
#define QD_ACP_ZONE_QUERY 3u
#define QD_ACP_SET_MONITOR 5u

typedef struct QD_EventAcpAlarmReport {
    uint32_t eventClass; /* QD_EVENT_ACP */
    uint32_t reserved;
    uint32_t kind; /* QD_ACP_ALARM_REPORT */
    uint32_t unused1;
    int32_t zoneId;
    int32_t sensorId;
    int32_t sensorType;
    int32_t state;
    uint32_t time;
    int32_t extLen;         /* as the panel announced it; -1 when it announced none */
    const char* extContent; /* never null: the panel's text, NUL-terminated, of at most extLen characters;
                               empty when extLen is 0 or less */
    uint8_t unused2[3400];
    QD_EventAgent from;
    QD_EventAgent to;
} QD_EventAcpAlarmReport;
QD_ASSERT_OFFSET(QD_EventAcpAlarmReport, zoneId, 16);
QD_ASSERT_OFFSET(QD_EventAcpAlarmReport, sensorId, 20);
QD_ASSERT_OFFSET(QD_EventAcpAlarmReport, sensorType, 24);
QD_ASSERT_OFFSET(QD_EventAcpAlarmReport, state, 28);
QD_ASSERT_OFFSET(QD_EventAcpAlarmReport, time, 32);
QD_ASSERT_OFFSET(QD_EventAcpAlarmReport, extLen, 36);
QD_ASSERT_OFFSET(QD_EventAcpAlarmReport, extContent, 40);
QD_ASSERT_OFFSET(QD_EventAcpAlarmReport, from, 3448);
QD_ASSERT_OFFSET(QD_EventAcpAlarmReport, to, 3517);

/* The zone query and the set-up request: their two parties alone. */
typedef struct QD_EventAcpParties {
    uint32_t eventClass; /* QD_EVENT_ACP */
    uint32_t reserved;
    uint32_t kind; /* QD_ACP_ZONE_QUERY or QD_ACP_SET_MONITOR */
    uint8_t unused[3436];
    QD_EventAgent from;
    QD_EventAgent to;
} QD_EventAcpParties;
QD_ASSERT_OFFSET(QD_EventAcpParties, from, 3448);
QD_ASSERT_OFFSET(QD_EventAcpParties, to, 3517);

/* ---- Class 9, kinds 11 to 16: alarm reporting and alarm notices. A peer
 * asks to start (QD_ALARM_REPORT_START_REQ) or stop (..._STOP_REQ) alarm
 * reporting, or sends an alarm notice (QD_QDC_ALARM_REQ): the result is
 * the answer, 0 for 200 and any other value for 603. The answer to the
 * host's QD_NotifyQDCAlarm is QD_QDC_ALARM_RSP: QD_RESULT_OK,
 * QD_RESULT_REFUSED for any status but 200, or QD_RESULT_TIMEOUT. The
 * library itself sends no start or stop request, so their answers
 * (..._START_RSP, ..._STOP_RSP) never reach the host. */
#ifndef QD_EVENT_ALARM
#define QD_EVENT_ALARM 9u
#endif
#define QD_ALARM_REPORT_START_REQ 11u
#define QD_ALARM_REPORT_START_RSP 12u
#define QD_ALARM_REPORT_STOP_REQ 13u
#define QD_ALARM_REPORT_STOP_RSP 14u
#define QD_QDC_ALARM_REQ 15u
#define QD_QDC_ALARM_RSP 16u

typedef struct QD_EventAlarmReportStart {
    uint32_t eventClass; /* QD_EVENT_ALARM */
    uint32_t reserved;
    uint32_t kind; /* QD_ALARM_REPORT_START_REQ */
    uint32_t unused;
    const QD_AlarmReportData* report; /* the request's extra data */
} QD_EventAlarmReportStart;
QD_ASSERT_OFFSET(QD_EventAlarmReportStart, report, 16);

typedef struct QD_EventQdcAlarm {
    uint32_t eventClass; /* QD_EVENT_ALARM */
    uint32_t reserved;
    uint32_t kind; /* QD_QDC_ALARM_REQ */
    uint32_t unused;
    const QD_NotifyQDCAlarmInfo* notice; /* the alarm and the device that raised it */
} QD_EventQdcAlarm;
QD_ASSERT_OFFSET(QD_EventQdcAlarm, notice, 16);

/* QD_ALARM_REPORT_START_RSP, QD_ALARM_REPORT_STOP_RSP, QD_QDC_ALARM_RSP. */
typedef struct QD_EventAlarmReportResult {
    uint32_t eventClass; /* QD_EVENT_ALARM */
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    int32_t result; /* QD_RESULT_OK, QD_RESULT_REFUSED or QD_RESULT_TIMEOUT */
} QD_EventAlarmReportResult;
QD_ASSERT_OFFSET(QD_EventAlarmReportResult, result, 16);

/* ---- Class 151: the devices a peer may monitor. QD_AUTH_MONITOR_DEV_LIST_REQ:
 * a peer asks for them; the host fills *list (count and entries) and
 * returns 0 to send it, any other value to refuse (603, no list). A count
 * of 0 or above QD_AUTH_MONITOR_DEV_MAX sends an empty list. The library
 * sends no such request itself, so QD_AUTH_MONITOR_DEV_LIST_RSP never
 * reaches the host. */
#define QD_EVENT_AUTH_MONITOR_DEV_LIST 151u
#define QD_AUTH_MONITOR_DEV_LIST_REQ 1u
#define QD_AUTH_MONITOR_DEV_LIST_RSP 2u

/* The answer to a list request: the list only with QD_RESULT_OK. */
typedef struct QD_AuthMonitorDevListResult {
    int32_t result; /* QD_RESULT_OK or QD_RESULT_REFUSED */
    QD_AuthMonitorDevList list;
} QD_AuthMonitorDevListResult;
QD_ASSERT_SIZE(QD_AuthMonitorDevListResult, 840);
QD_ASSERT_OFFSET(QD_AuthMonitorDevListResult, list, 4);

typedef struct QD_EventAuthMonitorDevList {
    uint32_t eventClass; /* QD_EVENT_AUTH_MONITOR_DEV_LIST */
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    union {
        QD_AuthMonitorDevList* list;               /* _REQ: cleared, for the host to fill */
        const QD_AuthMonitorDevListResult* answer; /* _RSP */
    } u;
} QD_EventAuthMonitorDevList;
QD_ASSERT_OFFSET(QD_EventAuthMonitorDevList, u, 16);

/* ---- Classes 154 and 155: the arming password, a NUL-terminated text of
 * at most 63 characters in a QD_ARM_PASSWORD_SIZE field.
 * QD_ARM_PWD_QUERY_REQ: a peer asks for it; the host writes it into
 * *password and returns 0 to send it, any other value to refuse (603, no
 * password). QD_ARM_PWD_QUERY_RSP: the answer to the host's QD_ArmPwdQuery.
 * QD_ARM_PWD_NOTIFY_REQ: a peer tells its new password; 0 accepts (200),
 * any other value refuses (603). The library sends no change notice
 * itself, so QD_ARM_PWD_NOTIFY_RSP never reaches the host. The library
 * keeps no copy of a password and never logs one. */
#define QD_ARM_PASSWORD_SIZE 64
#define QD_EVENT_ARM_PWD_QUERY 154u
#define QD_ARM_PWD_QUERY_REQ 1u
#define QD_ARM_PWD_QUERY_RSP 2u
#define QD_EVENT_ARM_PWD_NOTIFY 155u
#define QD_ARM_PWD_NOTIFY_REQ 1u
#define QD_ARM_PWD_NOTIFY_RSP 2u

/* The answer to QD_ArmPwdQuery: the password only with QD_RESULT_OK. */
typedef struct QD_ArmPwdQueryResult {
    int32_t result; /* QD_RESULT_OK, QD_RESULT_REFUSED or QD_RESULT_TIMEOUT */
    char password[QD_ARM_PASSWORD_SIZE];
} QD_ArmPwdQueryResult;
QD_ASSERT_SIZE(QD_ArmPwdQueryResult, 68);
QD_ASSERT_OFFSET(QD_ArmPwdQueryResult, password, 4);

typedef struct QD_EventArmPwd {
    uint32_t eventClass; /* QD_EVENT_ARM_PWD_QUERY or QD_EVENT_ARM_PWD_NOTIFY */
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    union {
        char* password;                     /* QD_ARM_PWD_QUERY_REQ: an empty field for the host to fill */
        const QD_ArmPwdQueryResult* answer; /* QD_ARM_PWD_QUERY_RSP */
        const char* newPassword;            /* QD_ARM_PWD_NOTIFY_REQ: the notice's password */
        const int32_t* result;              /* QD_ARM_PWD_NOTIFY_RSP */
    } u;
} QD_EventArmPwd;
QD_ASSERT_OFFSET(QD_EventArmPwd, u, 16);

#endif /* QDS_QDEVENTSALARM_H */
