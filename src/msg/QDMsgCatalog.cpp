#include "msg/QDMsgCatalog.h"

#include <initializer_list>

#include "msg/QDMsgAlarm.h"
#include "msg/QDMsgAlarmPanel.h"
#include "msg/QDMsgAlarmReport.h"
#include "msg/QDMsgAuthority.h"
#include "msg/QDMsgCall.h"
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
#include "msg/QDMsgTexts.h"
#include "msg/QDMsgUnlock.h"
#include "msg/QDMsgWeather.h"

namespace qds::msg {
namespace {

template <class Msg>
std::unique_ptr<CQDMsg> Make() {
    return std::make_unique<Msg>();
}

template <class Msg>
void Describe(xml::FieldVisitor& visitor) {
    Msg::Describe(visitor);
}

template <class Msg>
constexpr void (*DescriberOf())(xml::FieldVisitor&) {
    if constexpr (requires(xml::FieldVisitor & v) { Msg::Describe(v); }) {
        return &Describe<Msg>;
    } else {
        return nullptr;
    }
}

constexpr bool kBlockOnly = true;
constexpr bool kBothForms = false;

constexpr MsgCatalogCode Ringing(uint8_t code) {
    return {kCategoryCall, code, StatusMatch::kRinging};
}
constexpr MsgCatalogCode NotRinging(uint8_t code) {
    return {kCategoryCall, code, StatusMatch::kNotRinging};
}

template <class Msg>
MsgCatalogEntry Entry(const char* name, bool blockOnly, std::initializer_list<MsgCatalogCode> codes) {
    return {name, codes, blockOnly, &Make<Msg>, DescriberOf<Msg>()};
}

// The name is spelled from the class itself, so the two cannot part.
#define QDS_CATALOG_ENTRY(Class, forms, ...) Entry<Class>(#Class, forms, {__VA_ARGS__})

std::vector<MsgCatalogEntry> BuildCatalog() {
    constexpr uint8_t kSys = kCategorySystem;
    constexpr uint8_t kReg = kCategoryRegister;
    constexpr uint8_t kCtl = kCategoryControl;
    constexpr uint8_t kAlm = kCategoryAlarm;
    constexpr uint8_t kMon = kCategoryMonitor;
    constexpr uint8_t kPub = kCategoryInfoPublish;
    constexpr uint8_t kAut = kCategoryAuthority;
    constexpr uint8_t kCall = kCategoryCall;
    constexpr uint8_t kPush = kCategoryInfoPush;
    return {
        // System queries, time, passwords, notifications, accounts.
        QDS_CATALOG_ENTRY(CQDQdoAreaReqMsg, kBothForms, {kSys, 17}),
        QDS_CATALOG_ENTRY(CQDQdoAreaRspMsg, kBothForms, {kSys, 18}),
        QDS_CATALOG_ENTRY(CQDNTPReqMsg, kBothForms, {kSys, 3}),
        QDS_CATALOG_ENTRY(CQDNTPRspMsg, kBothForms, {kSys, 4}),
        QDS_CATALOG_ENTRY(CQDGetTmpAccountReqMsg, kBothForms, {kSys, 19}),
        QDS_CATALOG_ENTRY(CQDGetTmpAccountRspMsg, kBothForms, {kSys, 20}),
        QDS_CATALOG_ENTRY(CQDPasswordResetReqMsg, kBothForms, {kSys, 7}),
        QDS_CATALOG_ENTRY(CQDPasswordResetRspMsg, kBothForms, {kSys, 8}),
        QDS_CATALOG_ENTRY(CQDPasswordSetReqMsg, kBothForms, {kSys, 15}),
        QDS_CATALOG_ENTRY(CQDPasswordSetRspMsg, kBothForms, {kSys, 16}),
        QDS_CATALOG_ENTRY(CQDNotifyReqMsg, kBothForms, {kSys, 9}),
        // The alarm-report and QDC-alarm exchanges answer with it too.
        QDS_CATALOG_ENTRY(CQDNotifyRspMsg, kBothForms, {kSys, 10}, {kAlm, 130}, {kAlm, 131}, {kAlm, 132}, {kAlm, 138}),
        QDS_CATALOG_ENTRY(CQDExtensionReqMsg, kBothForms, {kSys, 11}),
        QDS_CATALOG_ENTRY(CQDExtensionRspMsg, kBothForms, {kSys, 12}),
        QDS_CATALOG_ENTRY(CACPPasswordNotifyReqMsg, kBothForms, {kSys, 13}),
        QDS_CATALOG_ENTRY(CACPACKMsg, kBothForms, {kSys, 14}),

        // Grants and device configuration.
        QDS_CATALOG_ENTRY(CQDGrantConfigReqMsg, kBlockOnly, {kSys, 21}),
        QDS_CATALOG_ENTRY(CQDGrantConfigRspMsg, kBlockOnly, {kSys, 22}),
        QDS_CATALOG_ENTRY(CQDGetDevCfgReqMsg, kBlockOnly, {kSys, 33}),
        QDS_CATALOG_ENTRY(CQDGetDevCfgRspMsg, kBlockOnly, {kSys, 34}),

        // Device queries and the arming password.
        QDS_CATALOG_ENTRY(CQDGetWebServiceUrlRspMsg, kBlockOnly, {kSys, 24}),
        QDS_CATALOG_ENTRY(CQDStateNotifyQDSReqMsg, kBlockOnly, {kSys, 25}),
        QDS_CATALOG_ENTRY(CQDGetDevInfoReqMsg, kBlockOnly, {kSys, 27}),
        QDS_CATALOG_ENTRY(CQDGetDevInfoRspMsg, kBlockOnly, {kSys, 28}),
        QDS_CATALOG_ENTRY(CQDGetAuthMonitorDevListReqMsg, kBlockOnly, {kSys, 31}),
        QDS_CATALOG_ENTRY(CQDGetAuthMonitorDevListRspMsg, kBlockOnly, {kSys, 32}),
        QDS_CATALOG_ENTRY(CQDExtQuery2ReqMsg, kBlockOnly, {kSys, 35}),
        QDS_CATALOG_ENTRY(CQDExtQuery2RspMsg, kBlockOnly, {kSys, 36}),
        QDS_CATALOG_ENTRY(CArmPwdQueryReqMsg, kBlockOnly, {kSys, 37}),
        QDS_CATALOG_ENTRY(CArmPwdQueryRspMsg, kBlockOnly, {kSys, 38}),
        QDS_CATALOG_ENTRY(CArmPwdNotifyReqMsg, kBlockOnly, {kSys, 39}),
        QDS_CATALOG_ENTRY(CArmPwdNotifyRspMsg, kBlockOnly, {kSys, 40}),

        // Register, keep-alive, unregister. The keep-alive request's object
        // also reads the two header-only system messages 1/23 and 1/26.
        QDS_CATALOG_ENTRY(CQDRegReqMsg, kBothForms, {kReg, 1}),
        QDS_CATALOG_ENTRY(CQDRegRspMsg, kBothForms, {kReg, 2}),
        QDS_CATALOG_ENTRY(CQDKeepAliveReqMsg, kBothForms, {kReg, 3}, {kSys, 23}, {kSys, 26}),
        QDS_CATALOG_ENTRY(CQDKeepAliveRspMsg, kBothForms, {kReg, 4}),
        QDS_CATALOG_ENTRY(CQDUnRegisterReqMsg, kBothForms, {kReg, 5}),
        QDS_CATALOG_ENTRY(CQDUnRegisterRspMsg, kBothForms, {kReg, 6}),

        // Door unlock, events, information publishing.
        QDS_CATALOG_ENTRY(CQDUnlockReqMsg, kBothForms, {kCtl, 1}),
        QDS_CATALOG_ENTRY(CQDUnlockRspMsg, kBothForms, {kCtl, 2}),
        QDS_CATALOG_ENTRY(CQDEventReqMsg, kBlockOnly, {kCtl, 3}),
        QDS_CATALOG_ENTRY(CQDEventRspMsg, kBlockOnly, {kCtl, 4}),
        QDS_CATALOG_ENTRY(CQDInfoPublishReqMsg, kBlockOnly, {kPub, 1}),
        QDS_CATALOG_ENTRY(CQDInfoConfirmReqMsg, kBlockOnly, {kPub, 3}),

        // Monitoring and talk-back: requests and their answers share a class.
        QDS_CATALOG_ENTRY(CQDMonitorStartReqMsg, kBothForms, {kMon, 1}, {kMon, 2}),
        QDS_CATALOG_ENTRY(CQDMonitorStopReqMsg, kBothForms, {kMon, 3}, {kMon, 4}),
        QDS_CATALOG_ENTRY(CQDMonitorStartShoutReqMsg, kBothForms, {kMon, 5}, {kMon, 6}),
        QDS_CATALOG_ENTRY(CQDMonitorStopShoutReqMsg, kBothForms, {kMon, 7}, {kMon, 8}, {kMon, 9}, {kMon, 10}),

        // Call signalling.
        QDS_CATALOG_ENTRY(CQDCallReqMsg, kBothForms, {kCall, 1}, NotRinging(2)),
        QDS_CATALOG_ENTRY(CQDCallRspRingMsg, kBothForms, Ringing(2)),
        QDS_CATALOG_ENTRY(CQDCallAckMsg, kBothForms, {kCall, 3}, {kCall, 9}, {kCall, 10}, {kCall, 11}, {kCall, 12},
                          {kCall, 13}),
        QDS_CATALOG_ENTRY(CQDCallPreviewReqMsg, kBothForms, {kCall, 4}, {kCall, 5}),
        QDS_CATALOG_ENTRY(CQDCallLeaveMsgReqMsg, kBothForms, {kCall, 6}, {kCall, 7}),
        QDS_CATALOG_ENTRY(CQDCallCancelReqMsg, kBothForms, {kCall, 8}),

        // Alarms.
        QDS_CATALOG_ENTRY(CQDAlarmReqMsg, kBothForms, {kAlm, 1}),
        QDS_CATALOG_ENTRY(CQDAlarmRspMsg, kBothForms, {kAlm, 2}),

        // Meter reading and camera grants.
        QDS_CATALOG_ENTRY(CMgsAmrDataReportReqMsg, kBlockOnly, {kCtl, 0xA1}),
        QDS_CATALOG_ENTRY(CMgsAmrDataReportRspMsg, kBlockOnly, {kCtl, 0xA2}),
        QDS_CATALOG_ENTRY(CMgsIpcGrantReqMsg, kBlockOnly, {kCtl, 0xB1}),
        QDS_CATALOG_ENTRY(CMgsIpcGrantRspMsg, kBlockOnly, {kCtl, 0xB2}),

        // Card authority.
        QDS_CATALOG_ENTRY(CQDAuthoritySetReqMsg, kBothForms, {kAut, 1}),
        QDS_CATALOG_ENTRY(CQDAuthoritySetRspMsg, kBothForms, {kAut, 2}),
        QDS_CATALOG_ENTRY(CQDAuthorityGetReqMsg, kBothForms, {kAut, 3}),
        QDS_CATALOG_ENTRY(CQDAuthorityGetRspMsg, kBothForms, {kAut, 4}),

        // Alarm panel.
        QDS_CATALOG_ENTRY(CACPAlarmReportReqMsg, kBothForms, {kAlm, 7}),
        QDS_CATALOG_ENTRY(CACPAlarmReportRspMsg, kBothForms, {kAlm, 8}),
        QDS_CATALOG_ENTRY(CACPZoneQueryReqMsg, kBothForms, {kAlm, 9}),
        QDS_CATALOG_ENTRY(CACPSetMonitorReqMsg, kBothForms, {kAlm, 11}),

        // Alarm reports and QDC alarms.
        QDS_CATALOG_ENTRY(CQDStartAlarmReportReqMsg, kBothForms, {kAlm, 129}),
        QDS_CATALOG_ENTRY(CQDNotifyQDCAlarmReqMsg, kBothForms, {kAlm, 137}),

        // Management alarms. The cancel notice travels with the status
        // notice's class, and its answer is read with the status answer's
        // class although it has one of its own: both are the bare header.
        QDS_CATALOG_ENTRY(CMgsAlarmIOQueryReqMsg, kBlockOnly, {kAlm, 0xA1}),
        QDS_CATALOG_ENTRY(CMgsAlarmIOQueryRspMsg, kBlockOnly, {kAlm, 0xA2}),
        QDS_CATALOG_ENTRY(CMgsAlarmArmReqMsg, kBlockOnly, {kAlm, 0xA3}),
        QDS_CATALOG_ENTRY(CMgsAlarmArmRspMsg, kBlockOnly, {kAlm, 0xA4}),
        QDS_CATALOG_ENTRY(CMgsAlarmDisArmReqMsg, kBlockOnly, {kAlm, 0xA5}),
        QDS_CATALOG_ENTRY(CMgsAlarmDisArmRspMsg, kBlockOnly, {kAlm, 0xA6}),
        QDS_CATALOG_ENTRY(CMgsAlarmStatusNotifyReqMsg, kBlockOnly, {kAlm, 0xA7}, {kAlm, 0xAD}),
        QDS_CATALOG_ENTRY(CMgsAlarmStatusNotifyRspMsg, kBlockOnly, {kAlm, 0xA8}, {kAlm, 0xAE}),
        QDS_CATALOG_ENTRY(CMgsAlarmCancelNotifyRspMsg, kBlockOnly, {kAlm, 0xAE}),

        // Smart-home control and scenes.
        QDS_CATALOG_ENTRY(CMgsDeviceControlReqMsg, kBlockOnly, {kCtl, 0x81}),
        QDS_CATALOG_ENTRY(CMgsDeviceControlRspMsg, kBlockOnly, {kCtl, 0x82}),
        QDS_CATALOG_ENTRY(CMgsDeviceStateNotifyReqMsg, kBlockOnly, {kCtl, 0x83}),
        QDS_CATALOG_ENTRY(CMgsDeviceStateNotifyRspMsg, kBlockOnly, {kCtl, 0x84}),
        QDS_CATALOG_ENTRY(CMgsSceneControlReqMsg, kBlockOnly, {kCtl, 0x85}),
        QDS_CATALOG_ENTRY(CMgsSceneControlRspMsg, kBlockOnly, {kCtl, 0x86}),
        QDS_CATALOG_ENTRY(CMgsSceneControlDeviceFailReqMsg, kBlockOnly, {kCtl, 0x87}),
        QDS_CATALOG_ENTRY(CMgsSceneControlDeviceFailRspMsg, kBlockOnly, {kCtl, 0x88}),
        QDS_CATALOG_ENTRY(CMgsSceneControlEndReqMsg, kBlockOnly, {kCtl, 0x89}),
        QDS_CATALOG_ENTRY(CMgsSceneControlEndRspMsg, kBlockOnly, {kCtl, 0x8A}),
        QDS_CATALOG_ENTRY(CMgsSceneChangeNotifyReqMsg, kBlockOnly, {kCtl, 0x8B}),
        QDS_CATALOG_ENTRY(CMgsSceneChangeNotifyRspMsg, kBlockOnly, {kCtl, 0x8C}),
        QDS_CATALOG_ENTRY(CMgsScene2ArmStateGetReqMsg, kBlockOnly, {kCtl, 0x91}),
        QDS_CATALOG_ENTRY(CMgsScene2ArmStateGetRspMsg, kBlockOnly, {kCtl, 0x92}),

        // Configuration exchange.
        QDS_CATALOG_ENTRY(CMgsGetConfigVerReqMsg, kBlockOnly, {kCtl, 0x93}),
        QDS_CATALOG_ENTRY(CMgsGetConfigVerRspMsg, kBlockOnly, {kCtl, 0x94}),
        QDS_CATALOG_ENTRY(CMgsDownloadConfigReqMsg, kBlockOnly, {kCtl, 0x95}),
        QDS_CATALOG_ENTRY(CMgsDownloadConfigRspMsg, kBlockOnly, {kCtl, 0x96}),
        QDS_CATALOG_ENTRY(CMgsConfigUploadNotifyReqMsg, kBlockOnly, {kCtl, 0x97}),
        QDS_CATALOG_ENTRY(CMgsConfigUploadNotifyRspMsg, kBlockOnly, {kCtl, 0x98}),
        QDS_CATALOG_ENTRY(CMgsConfigUploadStartReqMsg, kBlockOnly, {kCtl, 0x99}),
        QDS_CATALOG_ENTRY(CMgsConfigUploadStartRspMsg, kBlockOnly, {kCtl, 0x9A}),
        QDS_CATALOG_ENTRY(CMgsConfigUploadEndReqMsg, kBlockOnly, {kCtl, 0x9B}),
        QDS_CATALOG_ENTRY(CMgsConfigUploadEndRspMsg, kBlockOnly, {kCtl, 0x9C}),
        QDS_CATALOG_ENTRY(CMgsConfigChangeNotifyReqMsg, kBlockOnly, {kCtl, 0x9D}),
        QDS_CATALOG_ENTRY(CMgsConfigChangeNotifyRspMsg, kBlockOnly, {kCtl, 0x9E}),

        // Weather and information.
        QDS_CATALOG_ENTRY(CMgsWeatherGetReqMsg, kBlockOnly, {kPush, 1}),
        QDS_CATALOG_ENTRY(CMgsWeatherGetRspMsg, kBlockOnly, {kPush, 2}),
        QDS_CATALOG_ENTRY(CMgsWeatherNotifyReqMsg, kBlockOnly, {kPush, 3}),
        QDS_CATALOG_ENTRY(CMgsWeatherNotifyRspMsg, kBlockOnly, {kPush, 4}),
        QDS_CATALOG_ENTRY(CMgsInfoGetReqMsg, kBlockOnly, {kPush, 5}),
        QDS_CATALOG_ENTRY(CMgsInfoGetRspMsg, kBlockOnly, {kPush, 6}),
        QDS_CATALOG_ENTRY(CMgsInfoPushReqMsg, kBlockOnly, {kPush, 7}),
        QDS_CATALOG_ENTRY(CMgsInfoPushRspMsg, kBlockOnly, {kPush, 8}),
    };
}

#undef QDS_CATALOG_ENTRY

} // namespace

const std::vector<MsgCatalogEntry>& AllMessageClasses() {
    static const std::vector<MsgCatalogEntry> catalog = BuildCatalog();
    return catalog;
}

} // namespace qds::msg
