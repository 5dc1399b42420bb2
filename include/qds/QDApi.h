/*
 * The QDS Stack Library: everything a host sees, as a C interface.
 *
 * A host starts the socket layer (QD_InitStack), creates one instance per
 * listening port (QD_CreateInstance) with its callback, registers to peers
 * (QD_Register, QD_Register2) and sends them requests. Everything the
 * library learns from the network reaches the host through the callback.
 *
 * Threads. Every function may be called from any host thread, and from
 * inside a callback, except QD_ReleaseInstance of the instance whose
 * callback is running. A function runs on the calling thread and returns
 * without waiting for the network; answers arrive later through the
 * callback, possibly before the function has returned.
 *
 * Pointers. The library reads a record only during the call that is given
 * it and keeps a copy of what it needs; it writes an out argument only on
 * success unless the function says otherwise.
 *
 * Results. Every function returns a uint32_t: QD_OK (0) or a code of
 * <qds/QDErrors.h>. No exception crosses this interface.
 */
#ifndef QDS_QDAPI_H
#define QDS_QDAPI_H

#include "QDErrors.h"
#include "QDEvents.h"
#include "QDMsgAlarmPanel.h"
#include "QDMsgConfig.h"
#include "QDMsgDevice.h"
#include "QDMsgManagement.h"
#include "QDMsgRelay.h"
#include "QDMsgService.h"
#include "QDMsgSmartHome.h"
#include "QDMsgSystem.h"
#include "QDTypes.h"

QD_EXTERN_C_BEGIN

/* ---- Process ---------------------------------------------------------- */

/* The last code that a failing call stored; 0 before any. Never reset. */
QD_API uint32_t QD_GetLastError(void);

/* Starts the socket layer. Each call starts it once more.
 * 0, or QD_ERR_SOCKET_INIT (stored). */
QD_API uint32_t QD_InitStack(void);

/* Stops the socket layer once. Release every instance first. Always 0. */
QD_API uint32_t QD_CleanupStack(void);

/* ---- Instances -------------------------------------------------------- */

/* Creates an instance listening on info->listenPort and writes its id (1 or
 * more) to *outInstanceId. The record is copied. Events raised before this
 * returns carry instance id 0.
 * 0; QD_ERR_INVALID_PARAM (a null argument or callback); QD_ERR_LISTEN
 * (stored; also when the network thread's wake-up cannot be opened, as when
 * the socket layer is not started or no descriptor is left);
 * QD_ERR_NO_MEMORY (also when a thread cannot start). A failure leaves no
 * thread or socket behind. */
QD_API uint32_t QD_CreateInstance(const QD_LocalInfo* info, uint32_t* outInstanceId);

/* Stops and frees the instance: every socket, thread and block. No callback
 * of it begins after this returns, and its port can be bound again at once.
 * Must not be called from the instance's own callback, nor while other
 * calls on it are running. 0 or QD_ERR_INSTANCE_NOT_FOUND. */
QD_API uint32_t QD_ReleaseInstance(uint32_t instanceId);

/* Takes the local role (low byte of uaType) and device id from the record.
 * 0, QD_ERR_INVALID_PARAM, QD_ERR_INSTANCE_NOT_FOUND. */
QD_API uint32_t QD_SetLocalInfo(uint32_t instanceId, const QD_RegisterInfo* info);

/* 0, QD_ERR_INVALID_PARAM, QD_ERR_INSTANCE_NOT_FOUND. */
QD_API uint32_t QD_GetKeepAliveInfo(uint32_t instanceId, QD_KeepAliveInfo* out);
QD_API uint32_t QD_SetKeepAliveInfo(uint32_t instanceId, const QD_KeepAliveInfo* in);

/* ---- Registration ----------------------------------------------------- */

/* Registers to the peer that the record names and writes the connection id
 * to *outConnId (also, on QD_ERR_CONNECTING and QD_ERR_CONNECTED, the id of
 * the connection that already exists). The outcome arrives through the
 * callback. QD_Register2 also sets the connection's keep-alive interval and
 * sends the digest of password and digestSeed in place of a non-empty
 * password. Of calls that come at once for one peer, from any threads,
 * one starts the registration and the others return QD_ERR_CONNECTING or
 * QD_ERR_CONNECTED with its id. Called from the class-3 event that reports
 * a failed attempt, it starts a new attempt, which the end of the failed
 * one leaves alone.
 * 0; QD_ERR_INVALID_PARAM; QD_ERR_CONNECTING; QD_ERR_CONNECTED;
 * QD_ERR_NO_MEMORY; QD_ERR_SOCKET; QD_ERR_REGISTER_START;
 * QD_ERR_INSTANCE_NOT_FOUND. */
QD_API uint32_t QD_Register(uint32_t instanceId, uint32_t* outConnId, const QD_RegisterInfo* info);
QD_API uint32_t QD_Register2(uint32_t instanceId, uint32_t* outConnId, const QD_RegisterInfo* info,
                             uint32_t keepAliveIntervalMs);

/* Ends a registration: sends the unregister request, or, when the peer has
 * stopped answering keep-alives or its stream has ended, tears the
 * connection down at once and returns QD_ERR_STATUS. 0,
 * QD_ERR_CONN_NOT_FOUND, QD_ERR_STATUS, QD_ERR_INSTANCE_NOT_FOUND, or a send
 * error. */
QD_API uint32_t QD_UnRegister(uint32_t instanceId, uint32_t connId);

/* This side's address and port as the registrar reported them (empty and 0
 * for a connection a peer opened). 0, QD_ERR_INVALID_PARAM,
 * QD_ERR_CONN_NOT_FOUND, QD_ERR_INSTANCE_NOT_FOUND. */
QD_API uint32_t QD_GetRegisterIP(uint32_t instanceId, uint32_t connId, QD_RegisterIP* out);

/* ---- Requests to a registered peer ------------------------------------
 * Each sends one request on the calling thread, writes its sequence number
 * to *outSeq and returns 0. The answer, or a time-out with result -4 after
 * the request time-out, arrives through the callback with that sequence
 * number: exactly one event per request that returned 0. It may arrive
 * before the function returns and *outSeq is known: store the number under
 * a lock the callback also takes, or accept an answer whose number is not
 * stored yet. A device's answer must carry its session token, or it is
 * dropped and the request times out.
 * Failures, with nothing sent and *outSeq untouched: QD_ERR_NOT_CONNECTED
 * (no such connection, or it missed the keep-alive limit or its stream
 * ended);
 * QD_ERR_INVALID_PARAM (a null argument); QD_ERR_STATUS (not registered);
 * QD_ERR_SOCKET (the send failed); QD_ERR_ADD_FAILED (no timer);
 * QD_ERR_INSTANCE_NOT_FOUND. */
QD_API uint32_t QD_ChangeUserPassword(uint32_t instanceId, uint32_t connId, uint32_t* outSeq, const char* oldPassword,
                                      const char* newPassword);
QD_API uint32_t QD_NotifyQDC(uint32_t instanceId, uint32_t connId, uint32_t* outSeq, uint32_t notifyState,
                             const QD_EventAgent* agent);
QD_API uint32_t QD_NotifyQDCAlarm(uint32_t instanceId, uint32_t connId, uint32_t* outSeq, const QD_AlarmInfo* alarm,
                                  const QD_EventAgent* agent);
QD_API uint32_t QD_SH_DeviceControl(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                    const struct QD_MgsDeviceControlReq* req);
QD_API uint32_t QD_SH_SceneControl(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                   const struct QD_MgsSceneControlReq* req);
QD_API uint32_t QD_SH_Scene2ArmStateGet(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                        const struct QD_MgsEmptyReq* req);
QD_API uint32_t QD_SH_ConfigUploadNotify(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                         const struct QD_MgsConfigUploadNotifyReq* req);
QD_API uint32_t QD_WeatherPush(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                               const struct QD_MgsWeatherNotifyReq* req);
QD_API uint32_t QD_InfoPush(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                            const struct QD_MgsInfoPushReq* req);
QD_API uint32_t QD_AlarmIOQuery(uint32_t instanceId, uint32_t connId, uint32_t* outSeq);
QD_API uint32_t QD_AlarmArm(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                            const struct QD_MgsAlarmArmReq* req);
QD_API uint32_t QD_AlarmDisArm(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                               const struct QD_MgsAlarmDisArmReq* req);
QD_API uint32_t QD_ArmPwdQuery(uint32_t instanceId, uint32_t connId, uint32_t* outSeq);

/* ---- Announcement service ---------------------------------------------
 * Independent of instances: a thread sends one 64-byte datagram, the text in
 * bytes 0-31 and the number as decimal text in bytes 32-63, at once and
 * then every period + 1 seconds. These three return 0 (the start gives
 * QD_ERR_NO_MEMORY when no thread can be had) and never touch the
 * last-error word. */

/* Copies the parameters; a null record changes nothing. While the service
 * runs only a new period takes effect. */
QD_API uint32_t QD_MCastParamSet(const QD_MCastParam* param);

/* Starts a sending thread. Each call starts one more; they all stop
 * together. The socket layer must be started. A thread that cannot open
 * its socket logs it and ends. */
QD_API uint32_t QD_MCastServiceStart(void);

/* Stops every sending thread and closes their sockets; returns within
 * about one second. */
QD_API uint32_t QD_MCastServiceStop(void);

QD_EXTERN_C_END

#endif /* QDS_QDAPI_H */
