/*
 * Events of the management-server and smart-home services: smart-home
 * device and scene control, the scene-to-arming state, the configuration
 * exchange, meter readings and camera grants (class 201), weather and
 * information (class 202), and the management alarm (class 9, kinds 21 to
 * 30).
 *
 * All of them run on the instance's receive thread. The record lives in the
 * library's memory for the duration of the callback; none of these events
 * holds a pointer. Every payload record starts at byte 16, and every byte
 * that a view does not name is 0.
 *
 * Each exchange owns two kinds: a request from the peer has the first, and
 * the answer to the host's own request (or its time-out) the next. The
 * callback's sequence number is 0 for the peer's requests, and the one the
 * request function returned for answers and time-outs. What the callback
 * returns:
 *   - a request or notice of the peer: 0 accepts it (status 200), any other
 *     value refuses it (status 603, no data);
 *   - a query of the peer (the kinds with a view "in" and one "out"): to
 *     accept, the host writes its whole answer record over the payload,
 *     from byte 16, during the callback and returns 0. Until it writes, the
 *     payload holds the query's own fields over zeros, and those bytes go
 *     out as the answer when it returns 0 without writing. A list's count
 *     above its capacity sends the capacity. The weather and information
 *     queries also take QD_RESULT_STATUS_811 (status 811);
 *   - an answer to the host's request: the value is not used.
 *
 * The result of an answer: QD_RESULT_OK for status 200, QD_RESULT_REFUSED for
 * any other status or a 200 whose body was damaged, QD_RESULT_TIMEOUT when
 * no answer came within the request time-out, and QD_RESULT_STATUS_811 for
 * status 811 to a weather or information query. The version and download
 * answers give instead, with status 200, the result the peer wrote.
 */
#ifndef QDS_QDEVENTSMANAGEMENT_H
#define QDS_QDEVENTSMANAGEMENT_H

#include "QDMsgConfig.h"
#include "QDMsgManagement.h"
#include "QDMsgSmartHome.h"
#include "QDTypes.h"

/* ---- Event classes and kinds ----------------------------------------------- */

#define QD_EVENT_SMART_HOME 201u
#define QD_SH_DEVICE_CONTROL_REQ 0u            /* QD_EventShDeviceControl */
#define QD_SH_DEVICE_CONTROL_RSP 1u            /* QD_EventMgsResult; to QD_SH_DeviceControl */
#define QD_SH_DEVICE_STATE_NOTIFY_REQ 2u       /* QD_EventShDeviceState */
#define QD_SH_DEVICE_STATE_NOTIFY_RSP 3u       /* QD_EventMgsResult; never raised, no such request is sent */
#define QD_SH_SCENE_CONTROL_REQ 4u             /* QD_EventShScene */
#define QD_SH_SCENE_CONTROL_RSP 5u             /* QD_EventMgsResult; to QD_SH_SceneControl */
#define QD_SH_SCENE_CONTROL_DEVICE_FAIL_REQ 6u /* QD_EventShSceneDeviceFail */
#define QD_SH_SCENE_CONTROL_DEVICE_FAIL_RSP 7u /* QD_EventMgsResult; never raised */
#define QD_SH_SCENE_CONTROL_END_REQ 8u         /* QD_EventShScene */
#define QD_SH_SCENE_CONTROL_END_RSP 9u         /* QD_EventMgsResult; never raised */
#define QD_SH_SCENE_CHANGE_NOTIFY_REQ 10u      /* QD_EventShSceneChange */
#define QD_SH_SCENE_CHANGE_NOTIFY_RSP 11u      /* QD_EventMgsResult; never raised */
#define QD_SH_SCENE2ARM_STATE_GET_REQ 12u      /* QD_EventMgsEmptyQuery in, QD_EventShSceneArmState out */
#define QD_SH_SCENE2ARM_STATE_GET_RSP 13u      /* QD_EventShSceneArmState; to QD_SH_Scene2ArmStateGet */
#define QD_SH_GET_CONFIG_VER_REQ 14u           /* QD_EventMgsTypeQuery in, QD_EventShConfigVer out */
#define QD_SH_GET_CONFIG_VER_RSP 15u           /* QD_EventShConfigVer; never raised */
#define QD_SH_DOWNLOAD_CONFIG_REQ 16u          /* QD_EventMgsTypeQuery in, QD_EventShDownloadConfig out */
#define QD_SH_DOWNLOAD_CONFIG_RSP 17u          /* QD_EventShDownloadConfig; never raised */
#define QD_SH_CONFIG_UPLOAD_NOTIFY_REQ 18u     /* QD_EventShConfigUploadNotify */
#define QD_SH_CONFIG_UPLOAD_NOTIFY_RSP 19u     /* QD_EventMgsResult; to QD_SH_ConfigUploadNotify */
#define QD_SH_CONFIG_UPLOAD_START_REQ 20u      /* QD_EventMgsTypeQuery in, QD_EventShConfigUploadStart out */
#define QD_SH_CONFIG_UPLOAD_START_RSP 21u      /* QD_EventShConfigUploadStart; never raised */
#define QD_SH_CONFIG_UPLOAD_END_REQ 22u        /* QD_EventShConfigUploadEnd */
#define QD_SH_CONFIG_UPLOAD_END_RSP 23u        /* QD_EventMgsResult; never raised */
#define QD_SH_CONFIG_CHANGE_NOTIFY_REQ 24u     /* QD_EventShConfigChange */
#define QD_SH_CONFIG_CHANGE_NOTIFY_RSP 25u     /* QD_EventMgsResult; never raised */
#define QD_SH_AMR_DATA_REPORT_REQ 129u         /* QD_EventShAmrDataReport */
#define QD_SH_AMR_DATA_REPORT_RSP 130u         /* QD_EventMgsResult; never raised */
#define QD_SH_IPC_GRANT_REQ 161u               /* QD_EventShIpcGrant */
#define QD_SH_IPC_GRANT_RSP 162u               /* QD_EventMgsResult; never raised */

#define QD_EVENT_WEATHER_INFO 202u
#define QD_WEATHER_GET_REQ 1u  /* QD_EventWeatherQuery in, QD_EventWeatherAnswer out */
#define QD_WEATHER_GET_RSP 2u  /* QD_EventWeatherAnswer; never raised */
#define QD_WEATHER_PUSH_REQ 3u /* QD_EventWeatherReport */
#define QD_WEATHER_PUSH_RSP 4u /* QD_EventMgsResult; to QD_WeatherPush */
#define QD_INFO_GET_REQ 5u     /* QD_EventMgsTypeQuery in, QD_EventInfoAnswer out */
#define QD_INFO_GET_RSP 6u     /* QD_EventInfoAnswer; never raised */
#define QD_INFO_PUSH_REQ 7u    /* QD_EventInfoItem */
#define QD_INFO_PUSH_RSP 8u    /* QD_EventMgsResult; to QD_InfoPush */

/* Class 9 is shared with the alarm reports of the device services. */
#ifndef QD_EVENT_ALARM
#define QD_EVENT_ALARM 9u
#endif
#define QD_MGS_ALARM_IO_QUERY_REQ 21u      /* QD_EventMgsEmptyQuery in, QD_EventMgsAlarmIOAnswer out */
#define QD_MGS_ALARM_IO_QUERY_RSP 22u      /* QD_EventMgsAlarmIOAnswer; to QD_AlarmIOQuery */
#define QD_MGS_ALARM_ARM_REQ 23u           /* QD_EventMgsAlarmArmRequest in, QD_EventMgsAlarmArmAnswer out */
#define QD_MGS_ALARM_ARM_RSP 24u           /* QD_EventMgsAlarmArmAnswer; to QD_AlarmArm */
#define QD_MGS_ALARM_DISARM_REQ 25u        /* QD_EventMgsAlarmDisArm */
#define QD_MGS_ALARM_DISARM_RSP 26u        /* QD_EventMgsResult; to QD_AlarmDisArm */
#define QD_MGS_ALARM_STATUS_NOTIFY_REQ 27u /* QD_EventMgsAlarmStatus */
#define QD_MGS_ALARM_STATUS_NOTIFY_RSP 28u /* QD_EventMgsResult; never raised */
#define QD_MGS_ALARM_CANCEL_NOTIFY_REQ 29u /* QD_EventMgsAlarmStatus */
#define QD_MGS_ALARM_CANCEL_NOTIFY_RSP 30u /* QD_EventMgsResult; never raised */

/* Status 811 to a weather or information query: the value a callback
 * returns to answer with it, and the result the asking side reports. */
#ifndef QD_RESULT_STATUS_811
#define QD_RESULT_STATUS_811 (-21)
#endif

/* ---- Views ------------------------------------------------------------------ */

/* The outcome of a request that carries no data back. The sequence number
 * of the callback is the one the request function returned. */
typedef struct QD_EventMgsResult {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    int32_t result; /* QD_RESULT_OK, _REFUSED or _TIMEOUT */
} QD_EventMgsResult;
QD_ASSERT_OFFSET(QD_EventMgsResult, result, 16);

/* A query with no field of its own (scene-to-arming state, alarm inputs):
 * the one byte is always 0. */
typedef struct QD_EventMgsEmptyQuery {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsEmptyReq request;
} QD_EventMgsEmptyQuery;
QD_ASSERT_OFFSET(QD_EventMgsEmptyQuery, request, 16);

/* A query of one configuration or information type. */
typedef struct QD_EventMgsTypeQuery {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsTypeReq request;
} QD_EventMgsTypeQuery;
QD_ASSERT_OFFSET(QD_EventMgsTypeQuery, request, 16);

typedef struct QD_EventShDeviceControl {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsDeviceControlReq request;
} QD_EventShDeviceControl;
QD_ASSERT_OFFSET(QD_EventShDeviceControl, request, 16);

typedef struct QD_EventShDeviceState {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsDeviceStateNotifyReq notice;
} QD_EventShDeviceState;
QD_ASSERT_OFFSET(QD_EventShDeviceState, notice, 16);

/* A scene to run, or a scene whose control ended. */
typedef struct QD_EventShScene {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsSceneControlReq scene;
} QD_EventShScene;
QD_ASSERT_OFFSET(QD_EventShScene, scene, 16);

typedef struct QD_EventShSceneDeviceFail {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsSceneControlDeviceFailReq report;
} QD_EventShSceneDeviceFail;
QD_ASSERT_OFFSET(QD_EventShSceneDeviceFail, report, 16);

typedef struct QD_EventShSceneChange {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsSceneChangeNotifyReq notice;
} QD_EventShSceneChange;
QD_ASSERT_OFFSET(QD_EventShSceneChange, notice, 16);

/* QD_SH_SCENE2ARM_STATE_GET_REQ: the host's answer (its result is set from
 * the status and need not be written). QD_SH_SCENE2ARM_STATE_GET_RSP: the
 * peer's answer; all zero but the result unless the result is 0. */
typedef struct QD_EventShSceneArmState {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsScene2ArmStateGetRsp answer;
} QD_EventShSceneArmState;
QD_ASSERT_OFFSET(QD_EventShSceneArmState, answer, 16);

/* The host's answer to a version query: its result goes to the peer as
 * written, and version only when the result is 0. */
typedef struct QD_EventShConfigVer {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsGetConfigVerRsp answer;
} QD_EventShConfigVer;
QD_ASSERT_OFFSET(QD_EventShConfigVer, answer, 16);

/* The host's answer to a download query: its result goes to the peer as
 * written, the account and address only when the result is 0. */
typedef struct QD_EventShDownloadConfig {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsDownloadConfigRsp answer;
} QD_EventShDownloadConfig;
QD_ASSERT_OFFSET(QD_EventShDownloadConfig, answer, 16);

typedef struct QD_EventShConfigUploadNotify {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsConfigUploadNotifyReq notice;
} QD_EventShConfigUploadNotify;
QD_ASSERT_OFFSET(QD_EventShConfigUploadNotify, notice, 16);

/* The host's answer to an upload-start query; its result is set from the
 * status and need not be written. */
typedef struct QD_EventShConfigUploadStart {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsConfigUploadStartRsp answer;
} QD_EventShConfigUploadStart;
QD_ASSERT_OFFSET(QD_EventShConfigUploadStart, answer, 16);

typedef struct QD_EventShConfigUploadEnd {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsConfigUploadEndReq report;
} QD_EventShConfigUploadEnd;
QD_ASSERT_OFFSET(QD_EventShConfigUploadEnd, report, 16);

typedef struct QD_EventShConfigChange {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsConfigChangeNotifyReq notice;
} QD_EventShConfigChange;
QD_ASSERT_OFFSET(QD_EventShConfigChange, notice, 16);

typedef struct QD_EventShAmrDataReport {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsAmrDataReportReq report;
} QD_EventShAmrDataReport;
QD_ASSERT_OFFSET(QD_EventShAmrDataReport, report, 16);

/* Up to eight cameras; a grant of more keeps the first eight. The host
 * copies what it keeps, the access data included. */
typedef struct QD_EventShIpcGrant {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsIpcGrantReq grant;
} QD_EventShIpcGrant;
QD_ASSERT_OFFSET(QD_EventShIpcGrant, grant, 16);

typedef struct QD_EventWeatherQuery {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsWeatherGetReq request;
} QD_EventWeatherQuery;
QD_ASSERT_OFFSET(QD_EventWeatherQuery, request, 16);

/* QD_WEATHER_GET_REQ: the host's answer; its result is set from the status
 * and need not be written; at most three forecast entries go out. */
typedef struct QD_EventWeatherAnswer {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsWeatherGetRsp answer;
} QD_EventWeatherAnswer;
QD_ASSERT_OFFSET(QD_EventWeatherAnswer, answer, 16);

typedef struct QD_EventWeatherReport {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsWeatherNotifyReq report;
} QD_EventWeatherReport;
QD_ASSERT_OFFSET(QD_EventWeatherReport, report, 16);

/* QD_INFO_GET_REQ: the host's answer, as for the weather query. */
typedef struct QD_EventInfoAnswer {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsInfoGetRsp answer;
} QD_EventInfoAnswer;
QD_ASSERT_OFFSET(QD_EventInfoAnswer, answer, 16);

typedef struct QD_EventInfoItem {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsInfoPushReq item;
} QD_EventInfoItem;
QD_ASSERT_OFFSET(QD_EventInfoItem, item, 16);

/* QD_MGS_ALARM_IO_QUERY_REQ: the host's answer (at most 32 module states go
 * out; its result is not sent). QD_MGS_ALARM_IO_QUERY_RSP: the peer's answer;
 * all zero but the result unless the result is 0. */
typedef struct QD_EventMgsAlarmIOAnswer {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsAlarmIOQueryRsp answer;
} QD_EventMgsAlarmIOAnswer;
QD_ASSERT_OFFSET(QD_EventMgsAlarmIOAnswer, answer, 16);

typedef struct QD_EventMgsAlarmArmRequest {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsAlarmArmReq request;
} QD_EventMgsAlarmArmRequest;
QD_ASSERT_OFFSET(QD_EventMgsAlarmArmRequest, request, 16);

/* QD_MGS_ALARM_ARM_REQ: the host's answer (at most 8 channels go out; its
 * result is not sent). QD_MGS_ALARM_ARM_RSP: the peer's answer, as above. */
typedef struct QD_EventMgsAlarmArmAnswer {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsAlarmArmRsp answer;
} QD_EventMgsAlarmArmAnswer;
QD_ASSERT_OFFSET(QD_EventMgsAlarmArmAnswer, answer, 16);

typedef struct QD_EventMgsAlarmDisArm {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsAlarmDisArmReq request;
} QD_EventMgsAlarmDisArm;
QD_ASSERT_OFFSET(QD_EventMgsAlarmDisArm, request, 16);

/* An arming-status notice or an alarm-cancel notice. */
typedef struct QD_EventMgsAlarmStatus {
    uint32_t eventClass;
    uint32_t reserved;
    uint32_t kind;
    uint32_t unused;
    QD_MgsAlarmStatusNotifyReq notice;
} QD_EventMgsAlarmStatus;
QD_ASSERT_OFFSET(QD_EventMgsAlarmStatus, notice, 16);

#endif /* QDS_QDEVENTSMANAGEMENT_H */
