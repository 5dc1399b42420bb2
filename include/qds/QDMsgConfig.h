/*
 * Records of the configuration exchange, meter-reading and camera-grant
 * messages: the argument of QD_SH_ConfigUploadNotify and the payloads of the
 * management-server events that carry them. Integers are 32-bit signed
 * unless noted; texts are NUL-terminated within their field.
 */
#ifndef QDS_QDMSGCONFIG_H
#define QDS_QDMSGCONFIG_H

#include "QDExport.h"

/* ---- Configuration exchange ---- */

/* The version query, the download request and the upload start request:
 * a configuration type alone. The information query shares it. */
typedef struct QD_MgsTypeReq {
    int32_t type;
} QD_MgsTypeReq;
QD_ASSERT_SIZE(QD_MgsTypeReq, 4);

/* The answer to a version query; version travels only with result 0. */
typedef struct QD_MgsGetConfigVerRsp {
    int32_t result;
    int32_t type;
    int32_t version;
} QD_MgsGetConfigVerRsp;
QD_ASSERT_SIZE(QD_MgsGetConfigVerRsp, 12);
QD_ASSERT_OFFSET(QD_MgsGetConfigVerRsp, type, 4);
QD_ASSERT_OFFSET(QD_MgsGetConfigVerRsp, version, 8);

/* The answer to a download request; the account and the file's address
 * travel only with result 0. */
typedef struct QD_MgsDownloadConfigRsp {
    int32_t result;
    int32_t type;
    char ftpUser[64];
    char ftpPassword[64];
    char fileUrl[512];
} QD_MgsDownloadConfigRsp;
QD_ASSERT_SIZE(QD_MgsDownloadConfigRsp, 648);
QD_ASSERT_OFFSET(QD_MgsDownloadConfigRsp, type, 4);
QD_ASSERT_OFFSET(QD_MgsDownloadConfigRsp, ftpUser, 8);
QD_ASSERT_OFFSET(QD_MgsDownloadConfigRsp, ftpPassword, 72);
QD_ASSERT_OFFSET(QD_MgsDownloadConfigRsp, fileUrl, 136);

/* The argument of QD_SH_ConfigUploadNotify: where an uploaded
 * configuration file lies. */
typedef struct QD_MgsConfigUploadNotifyReq {
    int32_t type;
    char ftpUser[64];
    char ftpPassword[64];
    char fileUrl[256];
} QD_MgsConfigUploadNotifyReq;
QD_ASSERT_SIZE(QD_MgsConfigUploadNotifyReq, 388);
QD_ASSERT_OFFSET(QD_MgsConfigUploadNotifyReq, ftpUser, 4);
QD_ASSERT_OFFSET(QD_MgsConfigUploadNotifyReq, ftpPassword, 68);
QD_ASSERT_OFFSET(QD_MgsConfigUploadNotifyReq, fileUrl, 132);

/* The answer to an upload start request. result does not travel: it is 0
 * when the status is 200 and -1 otherwise, and the other fields travel only
 * with result 0. */
typedef struct QD_MgsConfigUploadStartRsp {
    int32_t result;
    int32_t type;
    char ftpUser[64];
    char ftpPassword[64];
    char fileUrl[256];
} QD_MgsConfigUploadStartRsp;
QD_ASSERT_SIZE(QD_MgsConfigUploadStartRsp, 392);
QD_ASSERT_OFFSET(QD_MgsConfigUploadStartRsp, type, 4);
QD_ASSERT_OFFSET(QD_MgsConfigUploadStartRsp, ftpUser, 8);
QD_ASSERT_OFFSET(QD_MgsConfigUploadStartRsp, ftpPassword, 72);
QD_ASSERT_OFFSET(QD_MgsConfigUploadStartRsp, fileUrl, 136);

typedef struct QD_MgsConfigUploadEndReq {
    int32_t type;
    char fileUrl[256];
} QD_MgsConfigUploadEndReq;
QD_ASSERT_SIZE(QD_MgsConfigUploadEndReq, 260);
QD_ASSERT_OFFSET(QD_MgsConfigUploadEndReq, fileUrl, 4);

typedef struct QD_MgsConfigChangeNotifyReq {
    int32_t type;
    int32_t version;
} QD_MgsConfigChangeNotifyReq;
QD_ASSERT_SIZE(QD_MgsConfigChangeNotifyReq, 8);
QD_ASSERT_OFFSET(QD_MgsConfigChangeNotifyReq, version, 4);

/* ---- Meter reading and camera grant ---- */

/* One meter reading: its type, its time and its value as text. */
typedef struct QD_MgsAmrDataReportReq {
    int32_t type;
    int32_t time;
    char value[64];
} QD_MgsAmrDataReportReq;
QD_ASSERT_SIZE(QD_MgsAmrDataReportReq, 72);
QD_ASSERT_OFFSET(QD_MgsAmrDataReportReq, time, 4);
QD_ASSERT_OFFSET(QD_MgsAmrDataReportReq, value, 8);

/* One network camera of a grant. Two bytes of padding precede no. */
typedef struct QD_MgsIpcGrantInfo {
    int32_t type;
    char ip[32];
    uint16_t port;
    char user[64];
    char password[64];
    char rtspUrl[256];
    int32_t no;
} QD_MgsIpcGrantInfo;
QD_ASSERT_SIZE(QD_MgsIpcGrantInfo, 428);
QD_ASSERT_OFFSET(QD_MgsIpcGrantInfo, ip, 4);
QD_ASSERT_OFFSET(QD_MgsIpcGrantInfo, port, 36);
QD_ASSERT_OFFSET(QD_MgsIpcGrantInfo, user, 38);
QD_ASSERT_OFFSET(QD_MgsIpcGrantInfo, password, 102);
QD_ASSERT_OFFSET(QD_MgsIpcGrantInfo, rtspUrl, 166);
QD_ASSERT_OFFSET(QD_MgsIpcGrantInfo, no, 424);

/* A camera grant: count (0 to 8) valid entries of info. */
typedef struct QD_MgsIpcGrantReq {
    int32_t count;
    QD_MgsIpcGrantInfo info[8];
} QD_MgsIpcGrantReq;
QD_ASSERT_SIZE(QD_MgsIpcGrantReq, 3428);
QD_ASSERT_OFFSET(QD_MgsIpcGrantReq, info, 4);

#endif /* QDS_QDMSGCONFIG_H */
