// Smart-home device and scene control: category 3, codes 0x81 to 0x8C and
// 0x91 to 0x92. Block form only.
#pragma once

#include <qds/QDMsgSmartHome.h>

#include "msg/QDMsgMgs.h"

namespace qds::msg {
using namespace xml;

inline constexpr auto XmlMgsDeviceControlReq = MgsBody(
    Text("destUserId", &QD_MgsDeviceControlReq::destUserId), Text("deviceId", &QD_MgsDeviceControlReq::deviceId),
    Number("deviceType", &QD_MgsDeviceControlReq::deviceType, kAlways),
    Number("code", &QD_MgsDeviceControlReq::code, kAlways), Text("value", &QD_MgsDeviceControlReq::value));

inline constexpr auto XmlMgsDeviceStateNotifyReq = MgsBody(
    Text("deviceId", &QD_MgsDeviceStateNotifyReq::deviceId),
    Number("deviceType", &QD_MgsDeviceStateNotifyReq::deviceType, kAlways),
    Number("code", &QD_MgsDeviceStateNotifyReq::code, kAlways), Text("value", &QD_MgsDeviceStateNotifyReq::value));

inline constexpr auto XmlMgsSceneControlReq =
    MgsBody(Text("destUserId", &QD_MgsSceneControlReq::destUserId), Text("sceneId", &QD_MgsSceneControlReq::sceneId));

inline constexpr auto XmlMgsSceneControlDeviceFailReq =
    MgsBody(Text("destUserId", &QD_MgsSceneControlDeviceFailReq::destUserId),
            Text("deviceId", &QD_MgsSceneControlDeviceFailReq::deviceId),
            Number("deviceType", &QD_MgsSceneControlDeviceFailReq::deviceType, kAlways));

inline constexpr auto XmlMgsSceneChangeNotifyReq = MgsBody(Text("sceneId", &QD_MgsSceneChangeNotifyReq::sceneId));

// Read whatever the status; written only with result 0 (see the class).
inline constexpr auto XmlMgsScene2ArmStateGetRsp =
    MgsBody(Text("sceneId", &QD_MgsScene2ArmStateGetRsp::sceneId),
            Number("armState", &QD_MgsScene2ArmStateGetRsp::armState, kAlways));

} // namespace qds::msg

class CMgsDeviceControlReqMsg final : public CQDMgsMsgT<QD_MgsDeviceControlReq, qds::msg::XmlMgsDeviceControlReq> {};
class CMgsDeviceControlRspMsg final : public CQDMgsHeaderOnlyMsg {};
class CMgsDeviceStateNotifyReqMsg final
    : public CQDMgsMsgT<QD_MgsDeviceStateNotifyReq, qds::msg::XmlMgsDeviceStateNotifyReq> {};
class CMgsDeviceStateNotifyRspMsg final : public CQDMgsHeaderOnlyMsg {};
class CMgsSceneControlReqMsg final : public CQDMgsMsgT<QD_MgsSceneControlReq, qds::msg::XmlMgsSceneControlReq> {};
class CMgsSceneControlRspMsg final : public CQDMgsHeaderOnlyMsg {};
class CMgsSceneControlDeviceFailReqMsg final
    : public CQDMgsMsgT<QD_MgsSceneControlDeviceFailReq, qds::msg::XmlMgsSceneControlDeviceFailReq> {};
class CMgsSceneControlDeviceFailRspMsg final : public CQDMgsHeaderOnlyMsg {};
// The same content as the scene control request; only the code differs.
class CMgsSceneControlEndReqMsg final : public CQDMgsMsgT<QD_MgsSceneControlReq, qds::msg::XmlMgsSceneControlReq> {};
class CMgsSceneControlEndRspMsg final : public CQDMgsHeaderOnlyMsg {};
class CMgsSceneChangeNotifyReqMsg final
    : public CQDMgsMsgT<QD_MgsSceneChangeNotifyReq, qds::msg::XmlMgsSceneChangeNotifyReq> {};
class CMgsSceneChangeNotifyRspMsg final : public CQDMgsHeaderOnlyMsg {};
class CMgsScene2ArmStateGetReqMsg final : public CQDMgsEmptyContentMsg {};

// The answer carries its scene and arming state only when the status is
// 200; its result follows the status.
class CMgsScene2ArmStateGetRspMsg final : public CQDMsg {
public:
    QD_MgsScene2ArmStateGetRsp m_content{};

    static void Describe(qds::msg::xml::FieldVisitor& v) {
        v.BeginCondition("only with status 200; an empty content otherwise");
        qds::msg::XmlMgsScene2ArmStateGetRsp.Describe(v);
        v.EndCondition();
    }

    int32_t EncodeToBlock(QDDataBlock* first) override;
    int32_t DecodeFromBlock(QDDataBlock* first) override;
};
