/*
 * Records of the system messages that a host fills or reads: the QDO area
 * list of an area query answer, the grant configuration that a relayed
 * grant carries, the device configuration of a configuration answer, and
 * the two records of the temporary-account event. Integers are
 * little-endian; every text is NUL-terminated within its field, so at most
 * its size less one characters travel.
 */
#ifndef QDS_QDMSGSYSTEM_H
#define QDS_QDMSGSYSTEM_H

#include "QDExport.h"

/* One device of a grant or an area list (102 bytes, 2-byte aligned). An
 * area list carries only its number, id and display name. */
typedef struct QD_GrantConfigDev {
    char telNum[16];
    char deviceId[20];
    char ipAddress[32];
    char displayName[32];
    uint16_t port;
} QD_GrantConfigDev;
QD_ASSERT_SIZE(QD_GrantConfigDev, 102);
QD_ASSERT_OFFSET(QD_GrantConfigDev, deviceId, 16);
QD_ASSERT_OFFSET(QD_GrantConfigDev, ipAddress, 36);
QD_ASSERT_OFFSET(QD_GrantConfigDev, displayName, 68);
QD_ASSERT_OFFSET(QD_GrantConfigDev, port, 100);

/* The QDO devices of an area. The host fills it while answering an area
 * query and reads it from an answer; count is the number of entries used,
 * 1 to 20 (0 for none). */
typedef struct QD_QdoAreaList {
    int32_t count;
    QD_GrantConfigDev entries[20];
} QD_QdoAreaList;
QD_ASSERT_SIZE(QD_QdoAreaList, 2044);
QD_ASSERT_OFFSET(QD_QdoAreaList, entries, 4);

/* A device's place in the installation: its own identity, its QDS and up
 * to eight QDO devices. The QDO list has no count: a slot whose fields are
 * all zero or empty is unused, and a received grant fills its slots from
 * the first on. 990 bytes of fields, 992 with the tail padding. */
typedef struct QD_GrantConfig {
    uint32_t uaType;
    char telNum[16];
    char deviceId[20];
    char ipAddress[32];
    QD_GrantConfigDev qds;
    QD_GrantConfigDev qdo[8];
} QD_GrantConfig;
QD_ASSERT_SIZE(QD_GrantConfig, 992);
QD_ASSERT_OFFSET(QD_GrantConfig, telNum, 4);
QD_ASSERT_OFFSET(QD_GrantConfig, deviceId, 20);
QD_ASSERT_OFFSET(QD_GrantConfig, ipAddress, 40);
QD_ASSERT_OFFSET(QD_GrantConfig, qds, 72);
QD_ASSERT_OFFSET(QD_GrantConfig, qdo, 174);

/* A device's configuration, as the host gives it when answering a
 * configuration query (type 1) and reads it from an answer. */
typedef struct QD_DevConfig {
    int32_t type;
    char typeExt[32];
    uint32_t softwareVersion;
    uint32_t softwareBuildDate;
    uint32_t hardwareVersion;
    uint32_t hardwareBuildDate;
    char model[32];
    char deviceId[20];
    char serialNo[48];
    char extraData[256];
} QD_DevConfig;
QD_ASSERT_SIZE(QD_DevConfig, 408);
QD_ASSERT_OFFSET(QD_DevConfig, typeExt, 4);
QD_ASSERT_OFFSET(QD_DevConfig, softwareVersion, 36);
QD_ASSERT_OFFSET(QD_DevConfig, softwareBuildDate, 40);
QD_ASSERT_OFFSET(QD_DevConfig, hardwareVersion, 44);
QD_ASSERT_OFFSET(QD_DevConfig, hardwareBuildDate, 48);
QD_ASSERT_OFFSET(QD_DevConfig, model, 52);
QD_ASSERT_OFFSET(QD_DevConfig, deviceId, 84);
QD_ASSERT_OFFSET(QD_DevConfig, serialNo, 104);
QD_ASSERT_OFFSET(QD_DevConfig, extraData, 152);

/* The device that asks for a temporary account; valid during the
 * temporary-account callback only. */
typedef struct QD_TmpAccountReq {
    uint32_t uaType;
    char ipAddress[32];
    char macAddress[20];
} QD_TmpAccountReq;
QD_ASSERT_SIZE(QD_TmpAccountReq, 56);
QD_ASSERT_OFFSET(QD_TmpAccountReq, ipAddress, 4);
QD_ASSERT_OFFSET(QD_TmpAccountReq, macAddress, 36);

/* The account handed out, which the host fills during the callback; it
 * starts zeroed. */
typedef struct QD_TmpAccountRsp {
    char ipAddress[32];
    char deviceId[20];
    uint16_t port;
    uint16_t padding; /* zero */
    uint32_t uaType;
    char telNum[16];
    char tDeviceId[20];
} QD_TmpAccountRsp;
QD_ASSERT_SIZE(QD_TmpAccountRsp, 96);
QD_ASSERT_OFFSET(QD_TmpAccountRsp, deviceId, 32);
QD_ASSERT_OFFSET(QD_TmpAccountRsp, port, 52);
QD_ASSERT_OFFSET(QD_TmpAccountRsp, uaType, 56);
QD_ASSERT_OFFSET(QD_TmpAccountRsp, telNum, 60);
QD_ASSERT_OFFSET(QD_TmpAccountRsp, tDeviceId, 76);

#endif /* QDS_QDMSGSYSTEM_H */
