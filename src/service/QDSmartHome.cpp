// Smart-home device control in both directions, and the peer's notices of
// a device's state. The library gives the fields no meaning: it carries
// them between the host's records and the bodies unchanged.
#include <cstddef>

#include "msg/QDMsgSmartHome.h"
#include "stack/QDConnUserPatterns.h"

using qds::stack::Event;
using qds::stack::ResponseResult;

namespace {

constexpr uint32_t kDeviceControlType = 113;
constexpr uint32_t kDeviceStateNotifyType = 114; // no request of ours has it
constexpr uint16_t kRefused = 603;
constexpr std::size_t kResultAt = offsetof(QD_EventMgsResult, result);

} // namespace

uint32_t CQDConnUser::SH_DeviceControl(uint32_t* outSeq, const QD_MgsDeviceControlReq* req) {
    CMgsDeviceControlReqMsg msg;
    msg.m_content = *req;
    return SendRequest({"SH_DeviceControl", kDeviceControlType, qds::msg::kCategoryControl, 129}, QD_ROLE_QDH, msg,
                       outSeq);
}

uint32_t CQDConnUser::SH_OnDeviceControlReq(CMgsDeviceControlReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_DEVICE_CONTROL_REQ, request->m_content);
    return AnswerRequest<CMgsDeviceControlRspMsg>(__func__, *request, event, kRefused);
}

uint32_t CQDConnUser::SH_OnDeviceControlRsp(CMgsDeviceControlRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_DEVICE_CONTROL_RSP);
    return MatchResponse(__func__, *response, kDeviceControlType, event, ResponseResult(*response, false), kResultAt);
}

// Logged under the device-control name, as the servers' logs know it.
uint32_t CQDConnUser::SH_OnDeviceStateNotifyReq(CMgsDeviceStateNotifyReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_DEVICE_STATE_NOTIFY_REQ, request->m_content);
    return AnswerRequest<CMgsDeviceStateNotifyRspMsg>("SH_OnDeviceControlReq", *request, event, kRefused);
}

uint32_t CQDConnUser::SH_OnDeviceStateNotifyRsp(CMgsDeviceStateNotifyRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_DEVICE_STATE_NOTIFY_RSP);
    return MatchResponse(__func__, *response, kDeviceStateNotifyType, event, ResponseResult(*response, false),
                         kResultAt);
}
