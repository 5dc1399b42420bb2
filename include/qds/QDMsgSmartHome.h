/*
 * Records of the smart-home messages: the arguments of QD_SH_DeviceControl,
 * QD_SH_SceneControl and QD_SH_Scene2ArmStateGet, and the payloads of the
 * smart-home events. Integers are 32-bit signed; texts are NUL-terminated
 * within their field.
 */
#ifndef QDS_QDMSGSMARTHOME_H
#define QDS_QDMSGSMARTHOME_H

#include "QDExport.h"

typedef struct QD_MgsDeviceControlReq {
    char destUserId[32];
    char deviceId[32];
    int32_t deviceType;
    int32_t code;
    char value[64];
} QD_MgsDeviceControlReq;
QD_ASSERT_SIZE(QD_MgsDeviceControlReq, 136);
QD_ASSERT_OFFSET(QD_MgsDeviceControlReq, deviceId, 32);
QD_ASSERT_OFFSET(QD_MgsDeviceControlReq, deviceType, 64);
QD_ASSERT_OFFSET(QD_MgsDeviceControlReq, code, 68);
QD_ASSERT_OFFSET(QD_MgsDeviceControlReq, value, 72);

typedef struct QD_MgsDeviceStateNotifyReq {
    char deviceId[32];
    int32_t deviceType;
    int32_t code;
    char value[64];
} QD_MgsDeviceStateNotifyReq;
QD_ASSERT_SIZE(QD_MgsDeviceStateNotifyReq, 104);
QD_ASSERT_OFFSET(QD_MgsDeviceStateNotifyReq, deviceType, 32);
QD_ASSERT_OFFSET(QD_MgsDeviceStateNotifyReq, code, 36);
QD_ASSERT_OFFSET(QD_MgsDeviceStateNotifyReq, value, 40);

/* The scene control request and the scene control end request. */
typedef struct QD_MgsSceneControlReq {
    char destUserId[32];
    char sceneId[32];
} QD_MgsSceneControlReq;
QD_ASSERT_SIZE(QD_MgsSceneControlReq, 64);
QD_ASSERT_OFFSET(QD_MgsSceneControlReq, sceneId, 32);

typedef struct QD_MgsSceneControlDeviceFailReq {
    char destUserId[32];
    char deviceId[32];
    int32_t deviceType;
} QD_MgsSceneControlDeviceFailReq;
QD_ASSERT_SIZE(QD_MgsSceneControlDeviceFailReq, 68);
QD_ASSERT_OFFSET(QD_MgsSceneControlDeviceFailReq, deviceId, 32);
QD_ASSERT_OFFSET(QD_MgsSceneControlDeviceFailReq, deviceType, 64);

typedef struct QD_MgsSceneChangeNotifyReq {
    char sceneId[32];
} QD_MgsSceneChangeNotifyReq;
QD_ASSERT_SIZE(QD_MgsSceneChangeNotifyReq, 32);

/* The argument of QD_SH_Scene2ArmStateGet: nothing of it travels. */
typedef struct QD_MgsEmptyReq {
    uint8_t unused;
} QD_MgsEmptyReq;
QD_ASSERT_SIZE(QD_MgsEmptyReq, 1);

/* The answer to a scene-to-arming-state query. result is 0 when the status
 * is 200 and -1 otherwise; sceneId and armState travel only with result 0. */
typedef struct QD_MgsScene2ArmStateGetRsp {
    int32_t result;
    char sceneId[32];
    int32_t armState;
} QD_MgsScene2ArmStateGetRsp;
QD_ASSERT_SIZE(QD_MgsScene2ArmStateGetRsp, 40);
QD_ASSERT_OFFSET(QD_MgsScene2ArmStateGetRsp, sceneId, 4);
QD_ASSERT_OFFSET(QD_MgsScene2ArmStateGetRsp, armState, 36);

#endif /* QDS_QDMSGSMARTHOME_H */
