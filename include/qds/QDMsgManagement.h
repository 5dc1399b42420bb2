/*
 * Records of the management alarm and the weather and information
 * messages: the arguments of QD_AlarmArm, QD_AlarmDisArm, QD_WeatherPush
 * and QD_InfoPush, the answers a host fills for the queries it receives,
 * and the payloads of their events. The information query carries the
 * QD_MgsTypeReq of the configuration messages. Integers are 32-bit signed;
 * texts are NUL-terminated within their field. A list is a count followed
 * by a fixed array; only entries 0 to count - 1 are valid.
 */
#ifndef QDS_QDMSGMANAGEMENT_H
#define QDS_QDMSGMANAGEMENT_H

#include "QDExport.h"

/* ---- Alarm inputs, arming and disarming ---------------------------------- */

typedef struct QD_MgsModuleState {
    int32_t address;
    int32_t state;
} QD_MgsModuleState;
QD_ASSERT_SIZE(QD_MgsModuleState, 8);
QD_ASSERT_OFFSET(QD_MgsModuleState, state, 4);

/* The answer to an alarm input query: up to 32 module states. result never
 * travels: the library sets it from the answer's status for the host. */
typedef struct QD_MgsAlarmIOQueryRsp {
    int32_t result;
    int32_t count;
    QD_MgsModuleState moduleState[32];
} QD_MgsAlarmIOQueryRsp;
QD_ASSERT_SIZE(QD_MgsAlarmIOQueryRsp, 264);
QD_ASSERT_OFFSET(QD_MgsAlarmIOQueryRsp, count, 4);
QD_ASSERT_OFFSET(QD_MgsAlarmIOQueryRsp, moduleState, 8);

/* The argument of QD_AlarmArm. */
typedef struct QD_MgsAlarmArmReq {
    int32_t mode;
    char destUserId[32];
} QD_MgsAlarmArmReq;
QD_ASSERT_SIZE(QD_MgsAlarmArmReq, 36);
QD_ASSERT_OFFSET(QD_MgsAlarmArmReq, destUserId, 4);

typedef struct QD_MgsChannelInfo {
    int32_t channel;
    char desc[64];
} QD_MgsChannelInfo;
QD_ASSERT_SIZE(QD_MgsChannelInfo, 68);
QD_ASSERT_OFFSET(QD_MgsChannelInfo, desc, 4);

/* The answer to an arming request: up to 8 channels. result as above. */
typedef struct QD_MgsAlarmArmRsp {
    int32_t result;
    int32_t count;
    QD_MgsChannelInfo channelInfo[8];
} QD_MgsAlarmArmRsp;
QD_ASSERT_SIZE(QD_MgsAlarmArmRsp, 552);
QD_ASSERT_OFFSET(QD_MgsAlarmArmRsp, count, 4);
QD_ASSERT_OFFSET(QD_MgsAlarmArmRsp, channelInfo, 8);

/* The argument of QD_AlarmDisArm. */
typedef struct QD_MgsAlarmDisArmReq {
    char destUserId[32];
} QD_MgsAlarmDisArmReq;
QD_ASSERT_SIZE(QD_MgsAlarmDisArmReq, 32);

/* The arming-status notice and the alarm-cancel notice. channelCount is a
 * plain number; channelStaus is one text (spelled so on the wire). */
typedef struct QD_MgsAlarmStatusNotifyReq {
    char destUserId[32];
    int32_t status;
    int32_t channelCount;
    char channelStaus[64];
} QD_MgsAlarmStatusNotifyReq;
QD_ASSERT_SIZE(QD_MgsAlarmStatusNotifyReq, 104);
QD_ASSERT_OFFSET(QD_MgsAlarmStatusNotifyReq, status, 32);
QD_ASSERT_OFFSET(QD_MgsAlarmStatusNotifyReq, channelCount, 36);
QD_ASSERT_OFFSET(QD_MgsAlarmStatusNotifyReq, channelStaus, 40);

/* ---- Weather ------------------------------------------------------------- */

typedef struct QD_MgsWeatherGetReq {
    char date[32];
    int32_t city;
} QD_MgsWeatherGetReq;
QD_ASSERT_SIZE(QD_MgsWeatherGetReq, 36);
QD_ASSERT_OFFSET(QD_MgsWeatherGetReq, city, 32);

/* One forecast entry. */
typedef struct QD_MgsWeatherInfo {
    int32_t weather;
    int32_t day;
    int32_t night;
    char tempeture[32];
    char wind[32];
} QD_MgsWeatherInfo;
QD_ASSERT_SIZE(QD_MgsWeatherInfo, 76);
QD_ASSERT_OFFSET(QD_MgsWeatherInfo, day, 4);
QD_ASSERT_OFFSET(QD_MgsWeatherInfo, night, 8);
QD_ASSERT_OFFSET(QD_MgsWeatherInfo, tempeture, 12);
QD_ASSERT_OFFSET(QD_MgsWeatherInfo, wind, 44);

/* A weather report: the argument of QD_WeatherPush, and the report of a
 * weather answer. count is the number of valid forecast entries, 0 to 3. */
typedef struct QD_MgsWeatherNotifyReq {
    char date[32];
    int32_t city;
    int32_t curWeather;
    char curTempeture[32];
    char curWind[32];
    int32_t count;
    QD_MgsWeatherInfo weatherInfo[3];
} QD_MgsWeatherNotifyReq;
QD_ASSERT_SIZE(QD_MgsWeatherNotifyReq, 336);
QD_ASSERT_OFFSET(QD_MgsWeatherNotifyReq, city, 32);
QD_ASSERT_OFFSET(QD_MgsWeatherNotifyReq, curWeather, 36);
QD_ASSERT_OFFSET(QD_MgsWeatherNotifyReq, curTempeture, 40);
QD_ASSERT_OFFSET(QD_MgsWeatherNotifyReq, curWind, 72);
QD_ASSERT_OFFSET(QD_MgsWeatherNotifyReq, count, 104);
QD_ASSERT_OFFSET(QD_MgsWeatherNotifyReq, weatherInfo, 108);

/* The answer to a weather query. result is 0 when the status is 200 and -1
 * otherwise; the report travels only with result 0. */
typedef struct QD_MgsWeatherGetRsp {
    int32_t result;
    QD_MgsWeatherNotifyReq report;
} QD_MgsWeatherGetRsp;
QD_ASSERT_SIZE(QD_MgsWeatherGetRsp, 340);
QD_ASSERT_OFFSET(QD_MgsWeatherGetRsp, report, 4);

/* ---- Information ----------------------------------------------------------- */

/* One information item: the argument of QD_InfoPush, and the item of an
 * information answer. */
typedef struct QD_MgsInfoPushReq {
    int32_t type;
    char title[64];
    int32_t time;
    char ftpUser[64];
    char ftpPassword[64];
    char fileUrl[256];
    char extData[512];
} QD_MgsInfoPushReq;
QD_ASSERT_SIZE(QD_MgsInfoPushReq, 968);
QD_ASSERT_OFFSET(QD_MgsInfoPushReq, title, 4);
QD_ASSERT_OFFSET(QD_MgsInfoPushReq, time, 68);
QD_ASSERT_OFFSET(QD_MgsInfoPushReq, ftpUser, 72);
QD_ASSERT_OFFSET(QD_MgsInfoPushReq, ftpPassword, 136);
QD_ASSERT_OFFSET(QD_MgsInfoPushReq, fileUrl, 200);
QD_ASSERT_OFFSET(QD_MgsInfoPushReq, extData, 456);

/* The answer to an information query. result as in the weather answer; the
 * item travels only with result 0. */
typedef struct QD_MgsInfoGetRsp {
    int32_t result;
    QD_MgsInfoPushReq item;
} QD_MgsInfoGetRsp;
QD_ASSERT_SIZE(QD_MgsInfoGetRsp, 972);
QD_ASSERT_OFFSET(QD_MgsInfoGetRsp, item, 4);

#endif /* QDS_QDMSGMANAGEMENT_H */
