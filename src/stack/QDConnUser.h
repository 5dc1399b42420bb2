// One peer device as the stack sees it: its identity and address, the
// socket that reaches it, its registration state and session token, its
// timers and the requests that wait for its answer. The methods live in
// several files, one topic each:
//
//   QDConnUser.cpp            construction, reset, counters, identity
//   QDConnUserSend.cpp        sockets of its own and the send path
//   QDConnUserClient.cpp      registering to the peer
//   QDConnUserServer.cpp      the peer registering to this instance
//   QDConnUserKeepAlive.cpp   keep-alive on both sides
//   QDConnUserRequest.cpp     pending requests, the timer callback, the three handler patterns
//   QDConnUserUnRegister.cpp  unregistration, release and disconnection
//   QDDispatch.cpp            ProcessMsg: the table of received messages
#pragma once

#include <qds/QDApi.h>
#include <qds/QDMutex.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "base/QDTrace.h"
#include "platform/QDNet.h"
#include "stack/QDPeerKey.h"

class CQDStack;
class CQDMsg;
struct QDDataBlock;

namespace qds::stack {
struct RequestKind;
// The dispatch table (QDDispatch.cpp): its rows, and whether a pair has one.
std::size_t DispatchRowCount();
bool HasDispatchRow(uint8_t category, uint8_t code);
} // namespace qds::stack

// A request sent to the peer that waits for its answer or its time-out.
struct QDPendingRequest {
    uint32_t type;    // selects the answer's check and the time-out event
    uint32_t transId; // the request's cseq, the map key
    uint32_t connId;  // the unregister request only
    int32_t timerId;  // 0 once cancelled
};

// What the server side's register handler receives of a register request.
struct QDRegisterReqRecord {
    uint32_t uaType;
    uint32_t peerPort;
    char deviceId[20];
    char ipAddress[32];
    char macAddress[20];
    char firmwareVersion[32];
    char password[64];
};

class CQDConnUser {
public:
    using SocketHandle = qds::platform::SocketHandle;
    using SockAddr = qds::platform::SockAddr;

    enum Status : uint32_t {
        kIdle = 0,
        kConnecting = 1,
        kConnected = 2,
        kRegistering = 3,
        kRegistered = 4,
    };

    explicit CQDConnUser(CQDStack* owner);
    virtual ~CQDConnUser();
    CQDConnUser(const CQDConnUser&) = delete;
    CQDConnUser& operator=(const CQDConnUser&) = delete;

    // ---- Object, reset, counters (QDConnUser.cpp) -------------------------

    // Back to idle: timers cancelled, token cleared; a server connection
    // also forgets the peer's address. Keeps the id, the socket and the
    // pending requests.
    void Init();
    // Makes a never-accepted server connection's object fit for another
    // device: reset, without identity and id.
    void Recycle();
    bool IsConnected() const;
    void SetKeepAliveCount(uint32_t n);
    uint32_t KeepAliveCount() const;
    // Adds one to the miss counter in one hold of its lock; gives the count
    // before.
    uint32_t CountMissedKeepAlive();

    // Appends " deviceid=<id> ip=<ip> port=<port> mac=<mac>." to a log line.
    void AppendIdentity(CQDTrace::CQDLogRecorder& line) const;
    // The same from "<id>" on, for texts that end in "deviceid=".
    void AppendIdentityFromId(CQDTrace::CQDLogRecorder& line) const;

    // Process-wide counters; neither gives 0. Session tokens are drawn by
    // the instance (CQDStack::DrawSessionToken).
    static uint32_t NextConnId();
    uint32_t NextTransId();

    // ---- Sockets and sending (QDConnUserSend.cpp) --------------------------

    bool InitCmdSockUDP();
    int32_t Connect();
    uint32_t OnConnect();
    // A refused or failed TCP connect, reported by the network thread.
    void OnConnectFailed(int errorCode);
    uint32_t PackAndSendMsg(CQDMsg& msg);
    uint32_t PackAndSend(CQDMsg& msg); // PackAndSendMsg's steps; may throw std::bad_alloc
    bool SendData_One(QDDataBlock* block);
    // Lets go of the socket it holds (never the instance's listening
    // socket) and forgets it: the socket closes, with what was queued for
    // it, unless another registration on the same stream still holds it.
    void CloseOwnSocket();
    // A server connection over TCP that is reset gives its accepted stream
    // back to the instance, which closes it when the peer goes or when too
    // many are left over; the peer may still register on it. Blocks queued
    // for it (the refusal the peer is owed) are still sent.
    void ReturnAcceptedSocket();

private:
    struct HeldSocket {
        SocketHandle socket;
        uint64_t stream;
    };
    // Clears the connection's handle and waits for the sends that use it;
    // the socket to let go of, kInvalidSocket when it was not this
    // connection's to let go.
    HeldSocket TakeOwnSocket();
    // Lists a socket the connection has opened, under a new stream that it
    // holds from then on; the instance closes it. False, with the socket
    // closed, when memory ran out.
    bool ListOwnSocket(qds::platform::Socket socket, const SockAddr& peer, uint32_t flags);

public:
    // ---- Registering to the peer (QDConnUserClient.cpp) --------------------
    // Starting an attempt, and each step that ends one, is taken whole under
    // the attempt lock, whoever takes it: a host's thread, the receive thread
    // (answers, time-outs, the instance's own re-registration) or the network
    // thread (a connect's end). So two callers never both start, and an end
    // that comes after another attempt began leaves that attempt alone. The
    // host's callback is never raised under it; it may start an attempt
    // from inside the event that reports the last one.

    using AttemptHold = std::unique_lock<std::recursive_mutex>;
    AttemptHold HoldAttempt() { return AttemptHold(m_csAttempt); }
    // Under the attempt lock: the registration is released when its
    // unregistration is still under way, and only then.
    void ReleaseIfUnRegistering();

    uint32_t Register(uint32_t* outConnId, const QD_RegisterInfo* info);
    uint32_t Register(uint32_t* outConnId, const QD_RegisterInfo* info, const char* credential);
    uint32_t StartRegister(uint32_t* outConnId, const QD_RegisterInfo* info, const char* credential);
    uint32_t RegisterReq(const QD_RegisterInfo* info);
    uint32_t ReRegister();
    // ReRegister's steps once its retry timer stands, under the attempt lock.
    uint32_t StartReRegister();
    int32_t OnRegisterRsp(uint16_t status, uint32_t cseq, uint32_t token, const char* challenge,
                          const char* registeredIp, uint16_t registeredPort);
    // The connect timer or the Register timer expired: no answer came. The
    // socket closes and the host hears QD_RESULT_TIMEOUT; QD_ANSWER_RETRY
    // registers again after the request time-out. Cancels the timer and
    // clears its member itself; a timer that is neither any more is only
    // cancelled.
    void OnRegisterTimeout(int32_t timerId);

    // ---- The peer registering here (QDConnUserServer.cpp) ------------------

    uint32_t OnRegisterReq(uint32_t transId, const QDRegisterReqRecord* request);

    // ---- Keep-alive (QDConnUserKeepAlive.cpp) -------------------------------

    uint32_t KeepAliveReq();
    uint32_t OnKeepAliveReq(uint32_t transId, uint32_t token);
    uint32_t OnKeepAliveRsp(uint16_t status);
    void OnKeepAliveTimer(int32_t timerId);

    // ---- Requests and time-outs (QDConnUserRequest.cpp) ---------------------

    static void OnTimerEvent(int32_t timerId, void* connection);
    // The request time-out branch: true when the timer was a request's.
    bool OnRequestTimeout(int32_t timerId);
    // Arms a request timer and records the pending entry; the id of the
    // entry's timer, or 0 when no timer could be set.
    int32_t AddPending(uint32_t type, uint32_t transId, uint32_t connId);
    // Removes the entry and cancels its timer; false when there is none.
    bool TakePending(uint32_t transId, QDPendingRequest* out);
    // Finds the entry without removing it.
    bool FindPending(uint32_t transId, QDPendingRequest* out);
    std::size_t PendingCount() const;

    // The three handler patterns (QDConnUserPatterns.h).
    template <class Msg>
    uint32_t SendRequest(const qds::stack::RequestKind& kind, uint8_t receiverRole, Msg& msg, uint32_t* outSeq);
    template <class Reply, class Request, class FillReply>
    uint32_t AnswerRequest(const char* name, const Request& request, QD_EventRecord& event, uint16_t refusalStatus,
                           FillReply&& fillReply);
    template <class Reply, class Request>
    uint32_t AnswerRequest(const char* name, const Request& request, QD_EventRecord& event, uint16_t refusalStatus);
    template <class Response>
    uint32_t MatchResponse(const char* name, const Response& response, uint32_t pendingType, QD_EventRecord& event,
                           int32_t result, std::size_t resultAt);

    // ---- Unregistration (QDConnUserUnRegister.cpp) --------------------------

    uint32_t ReleaseRegister();
    uint32_t UnRegister();
    uint32_t OnUnRegisterRsp(uint16_t status, uint32_t transId, uint32_t token);
    uint32_t OnUnRegisterReq(uint32_t transId, uint32_t token);
    uint32_t OnDisConnect();

    // ---- Requests the host sends (one service file each, src/service/) -------
    // Each needs the connection registered and returns 0 with the request's
    // sequence number in *outSeq, or an error with nothing sent.

    uint32_t ChangeUserPassword(uint32_t* outSeq, const char* oldPassword, const char* newPassword);
    uint32_t NotifyQDC(uint32_t* outSeq, uint32_t notifyState, const QD_EventAgent* agent);
    uint32_t NotifyQDCAlarm(uint32_t* outSeq, const QD_AlarmInfo* alarm, const QD_EventAgent* agent);
    uint32_t SH_DeviceControl(uint32_t* outSeq, const QD_MgsDeviceControlReq* req);
    uint32_t SH_SceneControl(uint32_t* outSeq, const QD_MgsSceneControlReq* req);
    uint32_t SH_Scene2ArmStateGet(uint32_t* outSeq, const QD_MgsEmptyReq* req);
    uint32_t SH_ConfigUploadNotify(uint32_t* outSeq, const QD_MgsConfigUploadNotifyReq* req);
    uint32_t WeatherPush(uint32_t* outSeq, const QD_MgsWeatherNotifyReq* req);
    uint32_t InfoPush(uint32_t* outSeq, const QD_MgsInfoPushReq* req);
    uint32_t AlarmIOQuery(uint32_t* outSeq);
    uint32_t AlarmArm(uint32_t* outSeq, const QD_MgsAlarmArmReq* req);
    uint32_t AlarmDisArm(uint32_t* outSeq, const QD_MgsAlarmDisArmReq* req);
    uint32_t ArmPwdQuery(uint32_t* outSeq);

    // ---- Alarm panel (src/service/QDAlarmPanel.cpp) ----------------------------
    // The panel's messages are put to the host; the password notice and the
    // alarm report are answered with the host's verdict.
    uint32_t OnACPPasswordNotifyReq(class CACPPasswordNotifyReqMsg* request);
    uint32_t OnACPAlarmReportReq(class CACPAlarmReportReqMsg* request);
    uint32_t OnACPZoneQueryReq(class CACPZoneQueryReqMsg* request);
    uint32_t OnACPSetMonitorReq(class CACPSetMonitorReqMsg* request);
    // ---- Alarm reporting (src/service/QDAlarmReport.cpp) ------------------------
    uint32_t OnStartAlarmReportReq(class CQDStartAlarmReportReqMsg* request);
    uint32_t OnStartAlarmReportRsp(class CQDNotifyRspMsg* response);
    uint32_t OnStopAlarmReportReq(class CQDNotifyRspMsg* request);
    uint32_t OnStopAlarmReportRsp(class CQDNotifyRspMsg* response);
    uint32_t OnNotifyQDCAlarmReq(class CQDNotifyQDCAlarmReqMsg* request);
    uint32_t OnNotifyQDCAlarmRsp(class CQDNotifyRspMsg* response);
    // ---- Monitored-device list (src/service/QDMonitorList.cpp) ------------------
    uint32_t OnGetAuthMonitorDevListReq(class CQDGetAuthMonitorDevListReqMsg* request);
    uint32_t OnGetAuthMonitorDevListRsp(class CQDGetAuthMonitorDevListRspMsg* response);
    // ---- Arming password (src/service/QDArmPassword.cpp) ------------------------
    uint32_t OnArmPwdQueryReq(class CArmPwdQueryReqMsg* request);
    uint32_t OnArmPwdQueryRsp(class CArmPwdQueryRspMsg* response);
    uint32_t OnArmPwdChgNotifyReq(class CArmPwdNotifyReqMsg* request);
    uint32_t OnArmPwdChgNotifyRsp(class CArmPwdNotifyRspMsg* response);

    // ---- Smart home (src/service/QDSmartHome.cpp) -----------------------------
    // The management-server services: the peer's requests are put to the
    // host and answered with its verdict (and, for a query, its answer); the
    // peer's answers end the host's requests.
    uint32_t SH_OnDeviceControlReq(class CMgsDeviceControlReqMsg* request);
    uint32_t SH_OnDeviceControlRsp(class CMgsDeviceControlRspMsg* response);
    uint32_t SH_OnDeviceStateNotifyReq(class CMgsDeviceStateNotifyReqMsg* request);
    uint32_t SH_OnDeviceStateNotifyRsp(class CMgsDeviceStateNotifyRspMsg* response);
    // ---- Scene (src/service/QDScene.cpp) ---------------------------------------
    uint32_t SH_OnSceneControlReq(class CMgsSceneControlReqMsg* request);
    uint32_t SH_OnSceneControlRsp(class CMgsSceneControlRspMsg* response);
    uint32_t SH_OnSceneControlDeviceFailReq(class CMgsSceneControlDeviceFailReqMsg* request);
    uint32_t SH_OnSceneControlDeviceFailRsp(class CMgsSceneControlDeviceFailRspMsg* response);
    uint32_t SH_OnSceneControlEndReq(class CMgsSceneControlEndReqMsg* request);
    uint32_t SH_OnSceneControlEndRsp(class CMgsSceneControlEndRspMsg* response);
    uint32_t SH_OnSceneChangeNotifyReq(class CMgsSceneChangeNotifyReqMsg* request);
    uint32_t SH_OnSceneChangeNotifyRsp(class CMgsSceneChangeNotifyRspMsg* response);
    // ---- Scene-to-arming state (src/service/QDSceneArmState.cpp) ---------------
    uint32_t SH_OnScene2ArmStateGetReq(class CMgsScene2ArmStateGetReqMsg* request);
    uint32_t SH_OnScene2ArmStateGetRsp(class CMgsScene2ArmStateGetRspMsg* response);
    // ---- Configuration exchange (src/service/QDConfigExchange.cpp) -------------
    uint32_t SH_OnGetConfigVerReq(class CMgsGetConfigVerReqMsg* request);
    uint32_t SH_OnGetConfigVerRsp(class CMgsGetConfigVerRspMsg* response);
    uint32_t SH_OnDownloadConfigReq(class CMgsDownloadConfigReqMsg* request);
    uint32_t SH_OnDownloadConfigRsp(class CMgsDownloadConfigRspMsg* response);
    uint32_t SH_OnConfigUploadNotifyReq(class CMgsConfigUploadNotifyReqMsg* request);
    uint32_t SH_OnConfigUploadNotifyRsp(class CMgsConfigUploadNotifyRspMsg* response);
    uint32_t SH_OnConfigUploadStartReq(class CMgsConfigUploadStartReqMsg* request);
    uint32_t SH_OnConfigUploadStartRsp(class CMgsConfigUploadStartRspMsg* response);
    uint32_t SH_OnConfigUploadEndReq(class CMgsConfigUploadEndReqMsg* request);
    uint32_t SH_OnConfigUploadEndRsp(class CMgsConfigUploadEndRspMsg* response);
    uint32_t SH_OnConfigChangeNotifyReq(class CMgsConfigChangeNotifyReqMsg* request);
    uint32_t SH_OnConfigChangeNotifyRsp(class CMgsConfigChangeNotifyRspMsg* response);
    // ---- Meter readings and camera grants (src/service/QDMeterCamera.cpp) ------
    uint32_t OnAmrDataReportReq(class CMgsAmrDataReportReqMsg* request);
    uint32_t OnAmrDataReportRsp(class CMgsAmrDataReportRspMsg* response);
    uint32_t OnIPCGrantReq(class CMgsIpcGrantReqMsg* request);
    uint32_t OnIPCGrantRsp(class CMgsIpcGrantRspMsg* response);
    // ---- Weather and information (src/service/QDWeatherInfo.cpp) ---------------
    uint32_t OnWeatherGetReq(class CMgsWeatherGetReqMsg* request);
    uint32_t OnWeatherGetRsp(class CMgsWeatherGetRspMsg* response);
    uint32_t OnWeatherPushReq(class CMgsWeatherNotifyReqMsg* request);
    uint32_t OnWeatherPushRsp(class CMgsWeatherNotifyRspMsg* response);
    uint32_t OnInfoGetReq(class CMgsInfoGetReqMsg* request);
    uint32_t OnInfoGetRsp(class CMgsInfoGetRspMsg* response);
    uint32_t OnInfoPushReq(class CMgsInfoPushReqMsg* request);
    uint32_t OnInfoPushRsp(class CMgsInfoPushRspMsg* response);
    // ---- Management alarm (src/service/QDMgmtAlarm.cpp) ------------------------
    uint32_t OnAlarmIOQueryReq(class CMgsAlarmIOQueryReqMsg* request);
    uint32_t OnAlarmIOQueryRsp(class CMgsAlarmIOQueryRspMsg* response);
    uint32_t OnAlarmArmReq(class CMgsAlarmArmReqMsg* request);
    uint32_t OnAlarmArmRsp(class CMgsAlarmArmRspMsg* response);
    uint32_t OnAlarmDisArmReq(class CMgsAlarmDisArmReqMsg* request);
    uint32_t OnAlarmDisArmRsp(class CMgsAlarmDisArmRspMsg* response);
    uint32_t OnAlarmArmStatusNotifyReq(class CMgsAlarmStatusNotifyReqMsg* request);
    uint32_t OnAlarmArmStatusNotifyRsp(class CMgsAlarmStatusNotifyRspMsg* response);
    uint32_t OnAlarmCancelNotifyReq(class CMgsAlarmStatusNotifyReqMsg* request);
    uint32_t OnAlarmCancelNotifyRsp(class CMgsAlarmStatusNotifyRspMsg* response);

    // ---- QDO area query (src/service/QDAreaQuery.cpp) ---------------------------
    // The device services: a peer's request is put to the host and answered
    // with its verdict (and its data); a peer's answer ends the host's request.
    uint32_t OnQueryQdoAreaInfoReq(class CQDQdoAreaReqMsg* request);
    uint32_t OnOnQueryQdoAreaInfoRsp(class CQDQdoAreaRspMsg* response);
    // ---- User password change (src/service/QDUserPassword.cpp) -----------------
    uint32_t OnChangeUserPassword(class CQDPasswordSetReqMsg* request);
    uint32_t OnChangeUserPasswordRsp(class CQDPasswordSetRspMsg* response);
    // ---- Alarm reports (src/service/QDAlarm.cpp) -------------------------------
    uint32_t OnAlarmReq(class CQDAlarmReqMsg* request);
    uint32_t OnAlarmRsp(class CQDAlarmRspMsg* response);
    // ---- Notifications (src/service/QDNotifyQDC.cpp) ---------------------------
    uint32_t OnNotifyQDCReq(class CQDNotifyReqMsg* request);
    uint32_t OnNotifyQDCRsp(class CQDNotifyRspMsg* response);
    // ---- Web service, state notice, device information (src/service/QDDeviceInfo.cpp)
    uint32_t OnGetWebServiceUrlReq(class CQDKeepAliveReqMsg* request);
    uint32_t OnGetWebServiceUrlRsp(class CQDGetWebServiceUrlRspMsg* response);
    uint32_t OnStateNotifyQDSReq(class CQDStateNotifyQDSReqMsg* request);
    uint32_t OnStateNotifyQDSRsp(class CQDKeepAliveReqMsg* response);
    uint32_t OnGetDeviceInfoReq(class CQDGetDevInfoReqMsg* request);
    uint32_t OnGetDeviceInfoRsp(class CQDGetDevInfoRspMsg* response);
    // ---- Extension queries (src/service/QDExtension.cpp) -----------------------
    uint32_t OnExtensionQueryReq(class CQDExtensionReqMsg* request);
    uint32_t OnExtensionQueryRsp(class CQDExtensionRspMsg* response);
    uint32_t OnExtensionQuery2Req(class CQDExtQuery2ReqMsg* request);
    uint32_t OnExtensionQuery2Rsp(class CQDExtQuery2RspMsg* response);

    // ---- Relays between registered devices (src/relay/) ---------------------
    // A message from one registered device to another is shown to the host
    // and sent on under the target's session token; a request's sender is
    // told how it went (src/relay/QDRelay.h).
    // Monitoring and talk-back (QDMonitor.cpp).
    uint32_t OnMonitorStartReq(class CQDMonitorStartReqMsg* request);
    uint32_t OnMonitorStartRsp(class CQDMonitorStartReqMsg* response);
    uint32_t OnMonitorStopReq(class CQDMonitorStopReqMsg* request);
    uint32_t OnMonitorStopRsp(class CQDMonitorStopReqMsg* response);
    uint32_t OnMonitorStartShoutReq(class CQDMonitorStartShoutReqMsg* request);
    uint32_t OnMonitorStartShoutRsp(class CQDMonitorStartShoutReqMsg* response);
    uint32_t OnMonitorStopShoutReq(class CQDMonitorStopShoutReqMsg* request);
    uint32_t OnMonitorStopShoutRsp(class CQDMonitorStopShoutReqMsg* response);
    uint32_t OnMonitorKeepAliveReq_s(class CQDMonitorStopShoutReqMsg* request);
    // Card authority and password reset (QDAuthority.cpp).
    uint32_t OnSetAuthority_s(class CQDAuthoritySetReqMsg* request);
    uint32_t OnSetAuthorityRsp_s(class CQDAuthoritySetRspMsg* response);
    uint32_t OnGetAuthority_s(class CQDAuthorityGetReqMsg* request);
    uint32_t OnGetAuthorityRsp_s(class CQDAuthorityGetRspMsg* response);
    uint32_t OnResetPwd_s(class CQDPasswordResetReqMsg* request);
    uint32_t OnRestPwdRsp_s(class CQDPasswordResetRspMsg* response);
    // Grant configuration and information publishing (QDGrant.cpp).
    uint32_t OnGrantConfigReq(class CQDGrantConfigReqMsg* request);
    uint32_t OnGrantConfigRsp(class CQDGrantConfigRspMsg* response);
    uint32_t OnInfoPublish(class CQDInfoPublishReqMsg* request);
    uint32_t OnInfoConfirm(class CQDInfoConfirmReqMsg* request);
    // Device configuration: answered here when addressed to this instance's
    // device id, relayed otherwise (QDDevConfig.cpp).
    uint32_t OnGetDevConfigReq(class CQDGetDevCfgReqMsg* request);
    uint32_t OnGetDevConfigRsp(class CQDGetDevCfgRspMsg* response);

    // ---- Receive dispatch (QDDispatch.cpp) ----------------------------------

    int32_t ProcessMsg(QDDataBlock* first);

    // ---- Identity and address -------------------------------------------------
    // Texts are read and written under m_csText; the words are atomic.

    std::string PeerIP() const;
    // The peer's texts as they stand, copied without allocating, for the
    // log lines of paths that must not fail for want of memory.
    struct PeerTexts {
        char deviceId[20];
        char ip[32];
        char mac[20];
    };
    PeerTexts PeerTextsNow() const;
    std::string PeerDeviceId() const;
    // Whether the peer's device id is that text; allocates nothing.
    bool HasPeerDeviceId(const std::string& deviceId) const;
    std::string PeerMac() const;
    std::string PeerTelNum() const;
    SockAddr PeerAddr() const;
    std::string LocalIP() const;
    std::string RegisterIP() const;
    QD_RegisterInfo RegisterInfo() const;
    void SetRegisterInfo(const QD_RegisterInfo& info);
    void SetRegisterPassword(const char* password);
    void SetPeer(const char* ip, uint16_t port, const SockAddr& address);
    void SetPeerAddress(const SockAddr& address);
    void SetSocket(SocketHandle socket, uint64_t stream);
    void SetPeerDeviceId(const char* deviceId);
    void SetPeerIdentity(const char* telNum, const char* deviceId, const char* mac);
    void SetLocalAddress(const char* ip, uint16_t port);
    void SetRegistered(const char* ip, uint16_t port);
    // Holds the session token, filed in the instance's index of tokens.
    // False when memory runs out: the connection then holds none, so that
    // the index never lacks a word that a connection holds.
    bool SetSessionToken(uint32_t token);

    // The keys under which the stack indexes this connection; read and
    // written by the stack under its connection-list lock.
    struct IndexKeys {
        uint32_t connId = 0;
        std::string deviceId;
        qds::stack::PeerKey peer;
        SocketHandle socket = qds::platform::kInvalidSocket;
        uint32_t token = 0;
        bool indexed = false;
    };
    IndexKeys m_indexKeys;
    std::size_t m_nListIndex = 0; // position in the stack's list
    // Stands in the stack's queue of server connections that may be
    // reused; read and written by the stack under its connection-list lock.
    bool m_bQueued = false;

    CQDStack* const m_pStack;

    std::atomic<uint32_t> m_nStatus{kIdle};
    std::atomic<uint32_t> m_nConnId{0};
    std::atomic<uint32_t> m_nSessionToken{0};
    std::atomic<uint8_t> m_ucPeerType{0};
    std::atomic<uint16_t> m_nPeerPort{0};
    std::atomic<uint16_t> m_nLocalPort{0};
    std::atomic<uint16_t> m_nRegisterPort{0};
    std::atomic<SocketHandle> m_sock{qds::platform::kInvalidSocket};
    // The identity of m_sock's socket in the instance (its stream), which
    // every use of the socket checks.
    std::atomic<uint64_t> m_nStream{0};
    // Held shared while a block goes out on m_sock; taken alone once the
    // connection has cleared m_sock and before it closes the socket: a send
    // on a host's thread never meets a socket that the receive thread has
    // closed, nor one whose number the system has given out again.
    std::shared_mutex m_csSockUse;
    std::atomic<bool> bIsClient{false};
    std::atomic<bool> m_bAccepted{false}; // a server connection that was accepted once
    // This instance registers (or registered) to the peer through this
    // object. A device id is a name anyone can send: a peer's register
    // request never finds, resets or takes over such a connection. Set
    // before the object is filed, where the receive thread can find it,
    // and kept through every reset.
    std::atomic<bool> m_bOwnRegistration{false};
    std::atomic<bool> m_bAutoReg{false};
    std::atomic<uint32_t> m_bUnRegistering{0};
    std::atomic<uint32_t> m_nRegReqSeq{0};
    std::atomic<uint32_t> m_nKeepAliveInterval{5000};
    std::atomic<uint32_t> m_nKeepAliveSeq{0};
    std::atomic<int32_t> m_tidConnect{0};
    std::atomic<int32_t> m_tidRegister{0};
    std::atomic<int32_t> m_tidReRegister{0};
    std::atomic<int32_t> m_tidKeepAlive{0};

    void CancelTimer(std::atomic<int32_t>& timer);

private:
    // A log line: the text, then the peer's identity (from the device id on
    // when the text ends in "deviceid=").
    // A log line "<text>" and the peer's identity, naming the caller's
    // source and line.
    void Log(uint32_t level, const char* text, const char* file = __builtin_FILE(), int line = __builtin_LINE()) const;
    // Raises the registration outcome (class 3) with the fields already in
    // the record; the host's answer, 0 without a callback.
    uint32_t RaiseRegisterResult(QD_EventRecord& event, int32_t result);
    // Under the attempt lock: the attempt under way has ended and the
    // connection is idle, with no retry of its own, so that the host may
    // start another from the event that reports it (its socket closed first
    // when closeSocket asks). The ended attempt's number, for
    // EndRegisterAttempt.
    uint32_t StopAttempt(bool closeSocket);
    // OnRegisterRsp's steps for a 200, under the attempt lock: registered
    // and keeping alive, or the result that says why not (the attempt then
    // ends as a failed one).
    int32_t AcceptRegistration(uint32_t token, const char* registeredIp, uint16_t registeredPort);
    // OnRegisterRsp's steps after the host answered a challenge with 0: the
    // answer goes out from the texts the host left, unless the host started
    // another attempt meanwhile.
    int32_t AnswerChallenge(const QD_EventRegisterResult& fields, uint32_t attempt);
    // The host has heard how attempt number `attempt` ended and answered:
    // unless another attempt has started since, the socket closes;
    // QD_ANSWER_RETRY arms the ReRegister timer (one request time-out), any
    // other answer leaves the connection idle.
    void EndRegisterAttempt(const char* who, uint32_t answer, uint32_t attempt);
    // Under the attempt lock, after the host heard that the registration
    // was lost: unless another attempt started or a release came since,
    // the connection is reset, and QD_ANSWER_RETRY makes it register again
    // by itself. Whether it is to register again.
    bool EndLostRegistration(uint32_t answer, uint32_t attempt, bool client);

    mutable std::mutex m_csText; // guards the texts, m_PeerAddr and m_RegisterInfo
    char m_szLocalIP[32] = {};
    char m_szRegisterIP[32] = {};
    char m_szPeerTelNum[16] = {};
    char m_szPeerIP[32] = {};
    char m_szPeerDeviceId[20] = {};
    char m_szPeerMac[20] = {};
    SockAddr m_PeerAddr{};
    // The register record the host gave for this peer; its password may be
    // replaced by a credential digest.
    QD_RegisterInfo m_RegisterInfo{};

    std::recursive_mutex m_csAttempt;    // held to start an attempt or end one (see HoldAttempt)
    std::atomic<uint32_t> m_nAttempt{0}; // the attempts started or released; written under m_csAttempt
    CQDMutexThreadRecursive m_csConn;    // held by Init for the whole reset
    mutable std::mutex m_csKeepAlive;    // guards m_nKeepAliveCount
    uint32_t m_nKeepAliveCount = 0;
    std::mutex m_csTransId;         // held while a transaction id is drawn
    mutable std::mutex m_csRequest; // guards m_mapRequest
    std::map<uint32_t, QDPendingRequest> m_mapRequest;
};
