// The table of received messages: category and code -> message class and
// handler. Every message of a known connection reaches its handler here.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "base/QDTrace.h"
#include "msg/QDMsgAlarm.h"
#include "msg/QDMsgAlarmPanel.h"
#include "msg/QDMsgAlarmReport.h"
#include "msg/QDMsgAuthority.h"
#include "msg/QDMsgConfig.h"
#include "msg/QDMsgDevice.h"
#include "msg/QDMsgGrant.h"
#include "msg/QDMsgMeter.h"
#include "msg/QDMsgMgsAlarm.h"
#include "msg/QDMsgMonitor.h"
#include "msg/QDMsgNotify.h"
#include "msg/QDMsgPassword.h"
#include "msg/QDMsgRegister.h"
#include "msg/QDMsgSmartHome.h"
#include "msg/QDMsgSystem.h"
#include "msg/QDMsgUnlock.h"
#include "msg/QDMsgWeather.h"
#include "relay/QDRelay.h"
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

namespace {

// Whether a damaged body stops the message before its handler: a request
// whose handler reads the body is dropped (a zeroed body must not pass for
// what the peer sent); a response still ends its pending request.
enum class Damage { kDrop, kPass };

using RowHandler = void (*)(CQDConnUser& conn, QDDataBlock* first);

struct Row {
    uint8_t category;
    uint8_t code;
    RowHandler handle;
};

void LogDamaged(const CQDConnUser& conn, const QDDataBlock* first) {
    qds::LogLine line(QD_LOG_ERROR, __FILE__, __LINE__);
    line.Stream() << "CQDConnUser::ProcessMsg() : damaged body, dropped. cmd=" << first->m_data[10]
                  << " type=" << first->m_data[11];
    conn.AppendIdentity(line.Stream());
}

// Decodes the message as its class and hands it to the handler: a member of
// the connection, or a function that takes the connection first.
template <class Msg, auto Handler, Damage damage>
void Handle(CQDConnUser& conn, QDDataBlock* first) {
    Msg msg;
    msg.DecodeFromBlock(first);
    if (damage == Damage::kDrop && msg.IsDamaged()) {
        LogDamaged(conn, first);
        return;
    }
    std::invoke(Handler, conn, &msg);
}

// ---- The register category hands its handlers the fields themselves ----------------

template <std::size_t N, std::size_t M>
void CopyField(char (&out)[N], const char (&in)[M]) {
    static_assert(N == M);
    std::memcpy(out, in, N - 1);
    out[N - 1] = '\0';
}

void RegisterRequest(CQDConnUser& conn, QDDataBlock* first) {
    CQDRegReqMsg msg;
    msg.DecodeFromBlock(first);
    if (msg.IsDamaged()) {
        LogDamaged(conn, first);
        return;
    }
    const qds::msg::QDRegReqContent& content = msg.m_content;
    conn.SetPeerIdentity(content.telNum, content.deviceId, content.macAddress);
    // The registrar counts silence at the interval the device announces.
    if (static_cast<int32_t>(content.keepAliveInterval) > 0) conn.m_nKeepAliveInterval.store(content.keepAliveInterval);
    QDRegisterReqRecord request{};
    request.uaType = content.uaType;
    request.peerPort = conn.m_nPeerPort.load();
    CopyField(request.deviceId, content.deviceId);
    CopyField(request.ipAddress, content.ipAddress);
    CopyField(request.macAddress, content.macAddress);
    CopyField(request.firmwareVersion, content.firmwareVersion);
    CopyField(request.password, content.password);
    conn.OnRegisterReq(msg.m_nCSeq, &request);
}

void RegisterResponse(CQDConnUser& conn, QDDataBlock* first) {
    CQDRegRspMsg msg;
    msg.DecodeFromBlock(first);
    conn.OnRegisterRsp(msg.m_nStatus, msg.m_nCSeq, msg.m_nSessionToken, msg.m_content.seed, msg.m_content.ipAddress,
                       msg.m_content.port);
}

void KeepAliveRequest(CQDConnUser& conn, QDDataBlock* first) {
    CQDKeepAliveReqMsg msg;
    msg.DecodeFromBlock(first);
    conn.OnKeepAliveReq(msg.m_nCSeq, msg.m_nSessionToken);
}

void KeepAliveResponse(CQDConnUser& conn, QDDataBlock* first) {
    CQDKeepAliveRspMsg msg;
    msg.DecodeFromBlock(first);
    conn.OnKeepAliveRsp(msg.m_nStatus);
}

void UnRegisterRequest(CQDConnUser& conn, QDDataBlock* first) {
    CQDUnRegisterReqMsg msg;
    msg.DecodeFromBlock(first);
    conn.OnUnRegisterReq(msg.m_nCSeq, msg.m_nSessionToken);
}

void UnRegisterResponse(CQDConnUser& conn, QDDataBlock* first) {
    CQDUnRegisterRspMsg msg;
    msg.DecodeFromBlock(first);
    conn.OnUnRegisterRsp(msg.m_nStatus, msg.m_nCSeq, msg.m_nSessionToken);
}

// ---- The table ------------------------------------------------------------------------------
// Grouped by service; sorted once at start, so that a row is found by
// halving. A pair without a row is refused unread.

constexpr Row kRows[] = {
    // Registration (category 2).
    {2, 1, RegisterRequest},
    {2, 2, RegisterResponse},
    {2, 3, KeepAliveRequest},
    {2, 4, KeepAliveResponse},
    {2, 5, UnRegisterRequest},
    {2, 6, UnRegisterResponse},
    // ROWS: each service adds its rows below this line, in a block of its own.
    // QDO area query (1/17, 1/18), user password change (1/15, 1/16), alarm
    // reports (4/1, 4/2), notifications (1/9, 1/10), web service, state
    // notice and device information (1/23 to 1/28), extension queries (1/11,
    // 1/12, 1/35, 1/36). The header-only queries read nothing of the body.
    {1, 9, Handle<CQDNotifyReqMsg, &CQDConnUser::OnNotifyQDCReq, Damage::kDrop>},
    {1, 10, Handle<CQDNotifyRspMsg, &CQDConnUser::OnNotifyQDCRsp, Damage::kPass>},
    {1, 11, Handle<CQDExtensionReqMsg, &CQDConnUser::OnExtensionQueryReq, Damage::kDrop>},
    {1, 12, Handle<CQDExtensionRspMsg, &CQDConnUser::OnExtensionQueryRsp, Damage::kPass>},
    {1, 15, Handle<CQDPasswordSetReqMsg, &CQDConnUser::OnChangeUserPassword, Damage::kDrop>},
    {1, 16, Handle<CQDPasswordSetRspMsg, &CQDConnUser::OnChangeUserPasswordRsp, Damage::kPass>},
    {1, 17, Handle<CQDQdoAreaReqMsg, &CQDConnUser::OnQueryQdoAreaInfoReq, Damage::kPass>},
    {1, 18, Handle<CQDQdoAreaRspMsg, &CQDConnUser::OnOnQueryQdoAreaInfoRsp, Damage::kPass>},
    {1, 23, Handle<CQDKeepAliveReqMsg, &CQDConnUser::OnGetWebServiceUrlReq, Damage::kPass>},
    {1, 24, Handle<CQDGetWebServiceUrlRspMsg, &CQDConnUser::OnGetWebServiceUrlRsp, Damage::kPass>},
    {1, 25, Handle<CQDStateNotifyQDSReqMsg, &CQDConnUser::OnStateNotifyQDSReq, Damage::kDrop>},
    {1, 26, Handle<CQDKeepAliveReqMsg, &CQDConnUser::OnStateNotifyQDSRsp, Damage::kPass>},
    {1, 27, Handle<CQDGetDevInfoReqMsg, &CQDConnUser::OnGetDeviceInfoReq, Damage::kDrop>},
    {1, 28, Handle<CQDGetDevInfoRspMsg, &CQDConnUser::OnGetDeviceInfoRsp, Damage::kPass>},
    {1, 35, Handle<CQDExtQuery2ReqMsg, &CQDConnUser::OnExtensionQuery2Req, Damage::kDrop>},
    {1, 36, Handle<CQDExtQuery2RspMsg, &CQDConnUser::OnExtensionQuery2Rsp, Damage::kPass>},
    {4, 1, Handle<CQDAlarmReqMsg, &CQDConnUser::OnAlarmReq, Damage::kDrop>},
    {4, 2, Handle<CQDAlarmRspMsg, &CQDConnUser::OnAlarmRsp, Damage::kPass>},
    // Alarm panel (1/13, 4/7 to 4/11), alarm reporting and alarm notices
    // (4/129 to 4/138), monitored-device list (1/31, 1/32) and arming
    // password (1/37 to 1/40). The panel's parties travel in the body, so
    // even its zone query reads it; the stop request and the header-only
    // queries read nothing of it.
    {1, 13, Handle<CACPPasswordNotifyReqMsg, &CQDConnUser::OnACPPasswordNotifyReq, Damage::kDrop>},
    {4, 7, Handle<CACPAlarmReportReqMsg, &CQDConnUser::OnACPAlarmReportReq, Damage::kDrop>},
    {4, 9, Handle<CACPZoneQueryReqMsg, &CQDConnUser::OnACPZoneQueryReq, Damage::kDrop>},
    {4, 11, Handle<CACPSetMonitorReqMsg, &CQDConnUser::OnACPSetMonitorReq, Damage::kDrop>},
    {4, 129, Handle<CQDStartAlarmReportReqMsg, &CQDConnUser::OnStartAlarmReportReq, Damage::kDrop>},
    {4, 130, Handle<CQDNotifyRspMsg, &CQDConnUser::OnStartAlarmReportRsp, Damage::kPass>},
    {4, 131, Handle<CQDNotifyRspMsg, &CQDConnUser::OnStopAlarmReportReq, Damage::kPass>},
    {4, 132, Handle<CQDNotifyRspMsg, &CQDConnUser::OnStopAlarmReportRsp, Damage::kPass>},
    {4, 137, Handle<CQDNotifyQDCAlarmReqMsg, &CQDConnUser::OnNotifyQDCAlarmReq, Damage::kDrop>},
    {4, 138, Handle<CQDNotifyRspMsg, &CQDConnUser::OnNotifyQDCAlarmRsp, Damage::kPass>},
    {1, 31, Handle<CQDGetAuthMonitorDevListReqMsg, &CQDConnUser::OnGetAuthMonitorDevListReq, Damage::kPass>},
    {1, 32, Handle<CQDGetAuthMonitorDevListRspMsg, &CQDConnUser::OnGetAuthMonitorDevListRsp, Damage::kPass>},
    {1, 37, Handle<CArmPwdQueryReqMsg, &CQDConnUser::OnArmPwdQueryReq, Damage::kPass>},
    {1, 38, Handle<CArmPwdQueryRspMsg, &CQDConnUser::OnArmPwdQueryRsp, Damage::kPass>},
    {1, 39, Handle<CArmPwdNotifyReqMsg, &CQDConnUser::OnArmPwdChgNotifyReq, Damage::kDrop>},
    {1, 40, Handle<CArmPwdNotifyRspMsg, &CQDConnUser::OnArmPwdChgNotifyRsp, Damage::kPass>},
    // Smart home, scenes, configuration, meter readings and camera grants
    // (category 3), management alarm (category 4), weather and information
    // (category 9). Queries whose body holds nothing pass whatever it is.
    {3, 129, Handle<CMgsDeviceControlReqMsg, &CQDConnUser::SH_OnDeviceControlReq, Damage::kDrop>},
    {3, 130, Handle<CMgsDeviceControlRspMsg, &CQDConnUser::SH_OnDeviceControlRsp, Damage::kPass>},
    {3, 131, Handle<CMgsDeviceStateNotifyReqMsg, &CQDConnUser::SH_OnDeviceStateNotifyReq, Damage::kDrop>},
    {3, 132, Handle<CMgsDeviceStateNotifyRspMsg, &CQDConnUser::SH_OnDeviceStateNotifyRsp, Damage::kPass>},
    {3, 133, Handle<CMgsSceneControlReqMsg, &CQDConnUser::SH_OnSceneControlReq, Damage::kDrop>},
    {3, 134, Handle<CMgsSceneControlRspMsg, &CQDConnUser::SH_OnSceneControlRsp, Damage::kPass>},
    {3, 135, Handle<CMgsSceneControlDeviceFailReqMsg, &CQDConnUser::SH_OnSceneControlDeviceFailReq, Damage::kDrop>},
    {3, 136, Handle<CMgsSceneControlDeviceFailRspMsg, &CQDConnUser::SH_OnSceneControlDeviceFailRsp, Damage::kPass>},
    {3, 137, Handle<CMgsSceneControlEndReqMsg, &CQDConnUser::SH_OnSceneControlEndReq, Damage::kDrop>},
    {3, 138, Handle<CMgsSceneControlEndRspMsg, &CQDConnUser::SH_OnSceneControlEndRsp, Damage::kPass>},
    {3, 139, Handle<CMgsSceneChangeNotifyReqMsg, &CQDConnUser::SH_OnSceneChangeNotifyReq, Damage::kDrop>},
    {3, 140, Handle<CMgsSceneChangeNotifyRspMsg, &CQDConnUser::SH_OnSceneChangeNotifyRsp, Damage::kPass>},
    {3, 145, Handle<CMgsScene2ArmStateGetReqMsg, &CQDConnUser::SH_OnScene2ArmStateGetReq, Damage::kPass>},
    {3, 146, Handle<CMgsScene2ArmStateGetRspMsg, &CQDConnUser::SH_OnScene2ArmStateGetRsp, Damage::kPass>},
    {3, 147, Handle<CMgsGetConfigVerReqMsg, &CQDConnUser::SH_OnGetConfigVerReq, Damage::kDrop>},
    {3, 148, Handle<CMgsGetConfigVerRspMsg, &CQDConnUser::SH_OnGetConfigVerRsp, Damage::kPass>},
    {3, 149, Handle<CMgsDownloadConfigReqMsg, &CQDConnUser::SH_OnDownloadConfigReq, Damage::kDrop>},
    {3, 150, Handle<CMgsDownloadConfigRspMsg, &CQDConnUser::SH_OnDownloadConfigRsp, Damage::kPass>},
    {3, 151, Handle<CMgsConfigUploadNotifyReqMsg, &CQDConnUser::SH_OnConfigUploadNotifyReq, Damage::kDrop>},
    {3, 152, Handle<CMgsConfigUploadNotifyRspMsg, &CQDConnUser::SH_OnConfigUploadNotifyRsp, Damage::kPass>},
    {3, 153, Handle<CMgsConfigUploadStartReqMsg, &CQDConnUser::SH_OnConfigUploadStartReq, Damage::kDrop>},
    {3, 154, Handle<CMgsConfigUploadStartRspMsg, &CQDConnUser::SH_OnConfigUploadStartRsp, Damage::kPass>},
    {3, 155, Handle<CMgsConfigUploadEndReqMsg, &CQDConnUser::SH_OnConfigUploadEndReq, Damage::kDrop>},
    {3, 156, Handle<CMgsConfigUploadEndRspMsg, &CQDConnUser::SH_OnConfigUploadEndRsp, Damage::kPass>},
    {3, 157, Handle<CMgsConfigChangeNotifyReqMsg, &CQDConnUser::SH_OnConfigChangeNotifyReq, Damage::kDrop>},
    {3, 158, Handle<CMgsConfigChangeNotifyRspMsg, &CQDConnUser::SH_OnConfigChangeNotifyRsp, Damage::kPass>},
    {3, 161, Handle<CMgsAmrDataReportReqMsg, &CQDConnUser::OnAmrDataReportReq, Damage::kDrop>},
    {3, 162, Handle<CMgsAmrDataReportRspMsg, &CQDConnUser::OnAmrDataReportRsp, Damage::kPass>},
    {3, 177, Handle<CMgsIpcGrantReqMsg, &CQDConnUser::OnIPCGrantReq, Damage::kDrop>},
    {3, 178, Handle<CMgsIpcGrantRspMsg, &CQDConnUser::OnIPCGrantRsp, Damage::kPass>},
    {4, 161, Handle<CMgsAlarmIOQueryReqMsg, &CQDConnUser::OnAlarmIOQueryReq, Damage::kPass>},
    {4, 162, Handle<CMgsAlarmIOQueryRspMsg, &CQDConnUser::OnAlarmIOQueryRsp, Damage::kPass>},
    {4, 163, Handle<CMgsAlarmArmReqMsg, &CQDConnUser::OnAlarmArmReq, Damage::kDrop>},
    {4, 164, Handle<CMgsAlarmArmRspMsg, &CQDConnUser::OnAlarmArmRsp, Damage::kPass>},
    {4, 165, Handle<CMgsAlarmDisArmReqMsg, &CQDConnUser::OnAlarmDisArmReq, Damage::kDrop>},
    {4, 166, Handle<CMgsAlarmDisArmRspMsg, &CQDConnUser::OnAlarmDisArmRsp, Damage::kPass>},
    {4, 167, Handle<CMgsAlarmStatusNotifyReqMsg, &CQDConnUser::OnAlarmArmStatusNotifyReq, Damage::kDrop>},
    {4, 168, Handle<CMgsAlarmStatusNotifyRspMsg, &CQDConnUser::OnAlarmArmStatusNotifyRsp, Damage::kPass>},
    {4, 173, Handle<CMgsAlarmStatusNotifyReqMsg, &CQDConnUser::OnAlarmCancelNotifyReq, Damage::kDrop>},
    {4, 174, Handle<CMgsAlarmStatusNotifyRspMsg, &CQDConnUser::OnAlarmCancelNotifyRsp, Damage::kPass>},
    {9, 1, Handle<CMgsWeatherGetReqMsg, &CQDConnUser::OnWeatherGetReq, Damage::kDrop>},
    {9, 2, Handle<CMgsWeatherGetRspMsg, &CQDConnUser::OnWeatherGetRsp, Damage::kPass>},
    {9, 3, Handle<CMgsWeatherNotifyReqMsg, &CQDConnUser::OnWeatherPushReq, Damage::kDrop>},
    {9, 4, Handle<CMgsWeatherNotifyRspMsg, &CQDConnUser::OnWeatherPushRsp, Damage::kPass>},
    {9, 5, Handle<CMgsInfoGetReqMsg, &CQDConnUser::OnInfoGetReq, Damage::kDrop>},
    {9, 6, Handle<CMgsInfoGetRspMsg, &CQDConnUser::OnInfoGetRsp, Damage::kPass>},
    {9, 7, Handle<CMgsInfoPushReqMsg, &CQDConnUser::OnInfoPushReq, Damage::kDrop>},
    {9, 8, Handle<CMgsInfoPushRspMsg, &CQDConnUser::OnInfoPushRsp, Damage::kPass>},
    // Relays between registered devices: door unlock and notices (3/1 to
    // 3/4), monitoring and talk-back (category 5), card authority (category
    // 7), password reset (1/7, 1/8), grant configuration (1/21, 1/22),
    // information (6/1, 6/3) and device configuration (1/33, 1/34). Every
    // one reads its parties from the body.
    {3, 1, Handle<CQDUnlockReqMsg, &CQDUnlock::OnUnlockReq_s, Damage::kDrop>},
    {3, 2, Handle<CQDUnlockRspMsg, &CQDUnlock::OnUnlockRsp_s, Damage::kPass>},
    {3, 3, Handle<CQDEventReqMsg, &CQDEvent::OnEventReq_s, Damage::kDrop>},
    {3, 4, Handle<CQDEventRspMsg, &CQDEvent::OnEventRsp_s, Damage::kPass>},
    {5, 1, Handle<CQDMonitorStartReqMsg, &CQDConnUser::OnMonitorStartReq, Damage::kDrop>},
    {5, 2, Handle<CQDMonitorStartReqMsg, &CQDConnUser::OnMonitorStartRsp, Damage::kPass>},
    {5, 3, Handle<CQDMonitorStopReqMsg, &CQDConnUser::OnMonitorStopReq, Damage::kDrop>},
    {5, 4, Handle<CQDMonitorStopReqMsg, &CQDConnUser::OnMonitorStopRsp, Damage::kPass>},
    {5, 5, Handle<CQDMonitorStartShoutReqMsg, &CQDConnUser::OnMonitorStartShoutReq, Damage::kDrop>},
    {5, 6, Handle<CQDMonitorStartShoutReqMsg, &CQDConnUser::OnMonitorStartShoutRsp, Damage::kPass>},
    {5, 7, Handle<CQDMonitorStopShoutReqMsg, &CQDConnUser::OnMonitorStopShoutReq, Damage::kDrop>},
    {5, 8, Handle<CQDMonitorStopShoutReqMsg, &CQDConnUser::OnMonitorStopShoutRsp, Damage::kPass>},
    {5, 9, Handle<CQDMonitorStopShoutReqMsg, &CQDConnUser::OnMonitorKeepAliveReq_s, Damage::kDrop>},
    {5, 10, Handle<CQDMonitorStopShoutReqMsg, &CQDMonitor::OnMonitorKeepAliveRsp_s, Damage::kPass>},
    {7, 1, Handle<CQDAuthoritySetReqMsg, &CQDConnUser::OnSetAuthority_s, Damage::kDrop>},
    {7, 2, Handle<CQDAuthoritySetRspMsg, &CQDConnUser::OnSetAuthorityRsp_s, Damage::kPass>},
    {7, 3, Handle<CQDAuthorityGetReqMsg, &CQDConnUser::OnGetAuthority_s, Damage::kDrop>},
    {7, 4, Handle<CQDAuthorityGetRspMsg, &CQDConnUser::OnGetAuthorityRsp_s, Damage::kPass>},
    {1, 7, Handle<CQDPasswordResetReqMsg, &CQDConnUser::OnResetPwd_s, Damage::kDrop>},
    {1, 8, Handle<CQDPasswordResetRspMsg, &CQDConnUser::OnRestPwdRsp_s, Damage::kPass>},
    {1, 21, Handle<CQDGrantConfigReqMsg, &CQDConnUser::OnGrantConfigReq, Damage::kDrop>},
    {1, 22, Handle<CQDGrantConfigRspMsg, &CQDConnUser::OnGrantConfigRsp, Damage::kPass>},
    {6, 1, Handle<CQDInfoPublishReqMsg, &CQDConnUser::OnInfoPublish, Damage::kDrop>},
    {6, 3, Handle<CQDInfoConfirmReqMsg, &CQDConnUser::OnInfoConfirm, Damage::kDrop>},
    {1, 33, Handle<CQDGetDevCfgReqMsg, &CQDConnUser::OnGetDevConfigReq, Damage::kDrop>},
    {1, 34, Handle<CQDGetDevCfgRspMsg, &CQDConnUser::OnGetDevConfigRsp, Damage::kPass>},
};

constexpr uint32_t KeyOf(const Row& row) {
    return uint32_t{row.category} << 8 | row.code;
}

const std::vector<Row>& Table() {
    static const std::vector<Row> table = [] {
        std::vector<Row> rows(std::begin(kRows), std::end(kRows));
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return KeyOf(a) < KeyOf(b); });
        return rows;
    }();
    return table;
}

const Row* FindRow(uint8_t category, uint8_t code) {
    const uint32_t key = uint32_t{category} << 8 | code;
    const std::vector<Row>& table = Table();
    auto row = std::lower_bound(table.begin(), table.end(), key, [](const Row& r, uint32_t k) { return KeyOf(r) < k; });
    return row != table.end() && KeyOf(*row) == key ? &*row : nullptr;
}

} // namespace

std::size_t qds::stack::DispatchRowCount() {
    return Table().size();
}

bool qds::stack::HasDispatchRow(uint8_t category, uint8_t code) {
    return FindRow(category, code) != nullptr;
}

int32_t CQDConnUser::ProcessMsg(QDDataBlock* first) {
    const uint8_t category = first->m_data[10];
    const uint8_t code = first->m_data[11];
    const Row* row = FindRow(category, code);
    if (row == nullptr) {
        qds::LogLine line(QD_LOG_ERROR, __FILE__, __LINE__);
        line.Stream() << "CQDConnUser::ProcessMsg() : unknow msg type. cmd=" << category << " type=" << code;
        AppendIdentity(line.Stream());
        return -10001;
    }
    row->handle(*this, first);
    return 0;
}
