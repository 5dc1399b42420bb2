// Management alarm messages: category 4, codes 0xA1 to 0xA8 and 0xAD to
// 0xAE. Alarm input query, arming, disarming, and the arming-status and
// alarm-cancel notices. Block form only.
#pragma once

#include <qds/QDMsgManagement.h>
#include <qds/QDMsgSmartHome.h>

#include "msg/QDMsgMgs.h"

namespace qds::msg {
using namespace xml;

// The input query carries an empty "content", and a query without one is
// refused.
inline constexpr auto XmlMgsAlarmIOQueryReq = MgsBody<QD_MgsEmptyReq>();

// The lists of the answers take, from their first entry on, every element
// of "content" as an entry, whatever its name. The result never travels.
inline constexpr auto XmlMgsAlarmIOQueryRsp = MgsBody(ArrayList(
    "moduleState", &QD_MgsAlarmIOQueryRsp::count, &QD_MgsAlarmIOQueryRsp::moduleState, Strangers::kTake,
    Number("address", &QD_MgsModuleState::address, kAlways), Number("state", &QD_MgsModuleState::state, kAlways)));

inline constexpr auto XmlMgsAlarmArmReq = MgsBody(Number("mode", &QD_MgsAlarmArmReq::mode, kAlways),
                                                  Text("destUserId", &QD_MgsAlarmArmReq::destUserId, kAlways));

inline constexpr auto XmlMgsAlarmArmRsp = MgsBody(ArrayList(
    "channelInfo", &QD_MgsAlarmArmRsp::count, &QD_MgsAlarmArmRsp::channelInfo, Strangers::kTake,
    Number("channel", &QD_MgsChannelInfo::channel, kAlways), Text("desc", &QD_MgsChannelInfo::desc, kAlways)));

inline constexpr auto XmlMgsAlarmDisArmReq = MgsBody(Text("destUserId", &QD_MgsAlarmDisArmReq::destUserId, kAlways));

inline constexpr auto XmlMgsAlarmStatusNotifyReq =
    MgsBody(Text("destUserId", &QD_MgsAlarmStatusNotifyReq::destUserId),
            Number("status", &QD_MgsAlarmStatusNotifyReq::status, kAlways),
            Number("channelCount", &QD_MgsAlarmStatusNotifyReq::channelCount, kAlways),
            Text("channelStaus", &QD_MgsAlarmStatusNotifyReq::channelStaus));

} // namespace qds::msg

class CMgsAlarmIOQueryReqMsg final : public CQDMgsMsgT<QD_MgsEmptyReq, qds::msg::XmlMgsAlarmIOQueryReq> {};
class CMgsAlarmIOQueryRspMsg final : public CQDMgsMsgT<QD_MgsAlarmIOQueryRsp, qds::msg::XmlMgsAlarmIOQueryRsp> {};
class CMgsAlarmArmReqMsg final : public CQDMgsMsgT<QD_MgsAlarmArmReq, qds::msg::XmlMgsAlarmArmReq> {};
class CMgsAlarmArmRspMsg final : public CQDMgsMsgT<QD_MgsAlarmArmRsp, qds::msg::XmlMgsAlarmArmRsp> {};
class CMgsAlarmDisArmReqMsg final : public CQDMgsMsgT<QD_MgsAlarmDisArmReq, qds::msg::XmlMgsAlarmDisArmReq> {};
class CMgsAlarmDisArmRspMsg final : public CQDMgsHeaderOnlyMsg {};
// Both the arming-status notice (0xA7) and the alarm-cancel notice (0xAD);
// only the code differs.
class CMgsAlarmStatusNotifyReqMsg final
    : public CQDMgsMsgT<QD_MgsAlarmStatusNotifyReq, qds::msg::XmlMgsAlarmStatusNotifyReq> {};
class CMgsAlarmStatusNotifyRspMsg final : public CQDMgsHeaderOnlyMsg {};
class CMgsAlarmCancelNotifyRspMsg final : public CQDMgsHeaderOnlyMsg {};
