/*
 * Records of the alarm-report and QDC alarm messages that the host sees:
 * the payloads of the events raised when a peer asks to start alarm
 * reporting and when a peer's alarm notice arrives. Both live in the
 * library's memory for the duration of one callback, as does the memory a
 * pointer in them designates; the host copies what it wants to keep.
 */
#ifndef QDS_QDMSGALARMPANEL_H
#define QDS_QDMSGALARMPANEL_H

#include "QDTypes.h"

/* The extra data of a start-alarm-report request, base64-decoded. The
 * library gives it no meaning. */
typedef struct QD_AlarmReportData {
    const uint8_t* data; /* length bytes, then one NUL not counted; null when the request carries none */
    uint32_t length;     /* number of decoded bytes; 0 when data is null */
} QD_AlarmReportData;
QD_ASSERT_OFFSET(QD_AlarmReportData, length, 8);

#pragma pack(push, 1)
/* A peer's alarm notice: the alarm, then the device that raised it. */
typedef struct QD_NotifyQDCAlarmInfo {
    QD_AlarmInfo alarm;
    QD_EventAgent agent;
} QD_NotifyQDCAlarmInfo;
#pragma pack(pop)
QD_ASSERT_SIZE(QD_NotifyQDCAlarmInfo, 85);
QD_ASSERT_OFFSET(QD_NotifyQDCAlarmInfo, agent, 16);

#endif /* QDS_QDMSGALARMPANEL_H */
