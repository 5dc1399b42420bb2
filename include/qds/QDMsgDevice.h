/*
 * Records of the small device queries that the host answers or reads: the
 * web-service address, the list of cameras a device may monitor, and the
 * answer to the second extension query. Integers are little-endian; texts
 * are NUL-terminated within their field.
 */
#ifndef QDS_QDMSGDEVICE_H
#define QDS_QDMSGDEVICE_H

#include "QDExport.h"

/* The web-service address and the account to reach it with. */
typedef struct QD_WebServiceUrl {
    char url[256];
    char userName[32];
    char password[64];
} QD_WebServiceUrl;
QD_ASSERT_SIZE(QD_WebServiceUrl, 352);
QD_ASSERT_OFFSET(QD_WebServiceUrl, userName, 256);
QD_ASSERT_OFFSET(QD_WebServiceUrl, password, 288);

/* At most this many cameras travel in one list. */
#define QD_AUTH_MONITOR_DEV_MAX 16

typedef struct QD_AuthMonitorDev {
    char deviceId[20];
    char displayName[32];
} QD_AuthMonitorDev;
QD_ASSERT_SIZE(QD_AuthMonitorDev, 52);
QD_ASSERT_OFFSET(QD_AuthMonitorDev, displayName, 20);

/* The cameras a device may monitor. A list is sent only with a count of 1
 * to QD_AUTH_MONITOR_DEV_MAX; any other count sends no camera. A received
 * list has as its count the number of entries read. */
typedef struct QD_AuthMonitorDevList {
    uint32_t count;
    QD_AuthMonitorDev devices[QD_AUTH_MONITOR_DEV_MAX];
} QD_AuthMonitorDevList;
QD_ASSERT_SIZE(QD_AuthMonitorDevList, 836);
QD_ASSERT_OFFSET(QD_AuthMonitorDevList, devices, 4);

/* The answer to the second extension query: a device and its virtual code. */
typedef struct QD_ExtQuery2Info {
    char deviceId[20];
    char virtCode[20];
} QD_ExtQuery2Info;
QD_ASSERT_SIZE(QD_ExtQuery2Info, 40);
QD_ASSERT_OFFSET(QD_ExtQuery2Info, virtCode, 20);

#endif /* QDS_QDMSGDEVICE_H */
