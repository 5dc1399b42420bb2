/*
 * Records of the card-authority and extension messages that a host reads
 * and fills: the entries of a set-card list, of a get-card answer and of an
 * extension answer. The events of these services point at arrays of them;
 * such an array lives as long as the event. Texts are NUL-terminated within
 * their field.
 */
#ifndef QDS_QDMSGSERVICE_H
#define QDS_QDMSGSERVICE_H

#include "QDExport.h"
#include "QDTypes.h"

/* One change to a device's card list. */
typedef struct QD_AuthoritySetInfo {
    int32_t modifyType;
    char telNum[32];
    char cardId[32];
} QD_AuthoritySetInfo;
QD_ASSERT_SIZE(QD_AuthoritySetInfo, 68);
QD_ASSERT_OFFSET(QD_AuthoritySetInfo, telNum, 4);
QD_ASSERT_OFFSET(QD_AuthoritySetInfo, cardId, 36);

/* One card of a device's card list, as a get-card answer reports it. */
typedef struct QD_AuthorityGetInfo {
    char telNum[32];
    char cardId[32];
} QD_AuthorityGetInfo;
QD_ASSERT_SIZE(QD_AuthorityGetInfo, 64);
QD_ASSERT_OFFSET(QD_AuthorityGetInfo, cardId, 32);

#pragma pack(push, 1)
/* One extension of an agent, as an extension answer carries it. */
typedef struct QD_ExtensionAgentRecord {
    uint8_t endType; /* the extension's role byte */
    char telNum[16];
    char ipAddress[32];
    char deviceId[20];
} QD_ExtensionAgentRecord;
#pragma pack(pop)
QD_ASSERT_SIZE(QD_ExtensionAgentRecord, 69);
QD_ASSERT_OFFSET(QD_ExtensionAgentRecord, telNum, 1);
QD_ASSERT_OFFSET(QD_ExtensionAgentRecord, ipAddress, 17);
QD_ASSERT_OFFSET(QD_ExtensionAgentRecord, deviceId, 49);

/* The alarm record of the alarm request is handed to the host by pointer. */
QD_ASSERT_OFFSET(QD_AlarmInfo, channelId, 4);
QD_ASSERT_OFFSET(QD_AlarmInfo, alarmStatus, 8);
QD_ASSERT_OFFSET(QD_AlarmInfo, alarmTime, 12);

#endif /* QDS_QDMSGSERVICE_H */
