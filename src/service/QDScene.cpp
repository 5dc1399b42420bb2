// Scenes: the host asks a peer to run one; the peer asks this side to run
// one, and reports a device that failed during scene control, the end of
// scene control and a changed scene.
#include <cstddef>

#include "msg/QDMsgSmartHome.h"
#include "stack/QDConnUserPatterns.h"

using qds::stack::Event;
using qds::stack::ResponseResult;

namespace {

constexpr uint32_t kSceneControlType = 115;
// The answers to the peer's reports wait for requests that no function of
// the library sends.
constexpr uint32_t kDeviceFailType = 116;
constexpr uint32_t kSceneEndType = 117;
constexpr uint32_t kSceneChangeType = 118;
constexpr uint16_t kRefused = 603;
constexpr std::size_t kResultAt = offsetof(QD_EventMgsResult, result);

} // namespace

uint32_t CQDConnUser::SH_SceneControl(uint32_t* outSeq, const QD_MgsSceneControlReq* req) {
    CMgsSceneControlReqMsg msg;
    msg.m_content = *req;
    return SendRequest({"SH_SceneControl", kSceneControlType, qds::msg::kCategoryControl, 133}, QD_ROLE_QDH, msg,
                       outSeq);
}

uint32_t CQDConnUser::SH_OnSceneControlReq(CMgsSceneControlReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_SCENE_CONTROL_REQ, request->m_content);
    return AnswerRequest<CMgsSceneControlRspMsg>(__func__, *request, event, kRefused);
}

uint32_t CQDConnUser::SH_OnSceneControlRsp(CMgsSceneControlRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_SCENE_CONTROL_RSP);
    return MatchResponse(__func__, *response, kSceneControlType, event, ResponseResult(*response, false), kResultAt);
}

uint32_t CQDConnUser::SH_OnSceneControlDeviceFailReq(CMgsSceneControlDeviceFailReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_SCENE_CONTROL_DEVICE_FAIL_REQ, request->m_content);
    return AnswerRequest<CMgsSceneControlDeviceFailRspMsg>(__func__, *request, event, kRefused);
}

uint32_t CQDConnUser::SH_OnSceneControlDeviceFailRsp(CMgsSceneControlDeviceFailRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_SCENE_CONTROL_DEVICE_FAIL_RSP);
    return MatchResponse(__func__, *response, kDeviceFailType, event, ResponseResult(*response, false), kResultAt);
}

uint32_t CQDConnUser::SH_OnSceneControlEndReq(CMgsSceneControlEndReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_SCENE_CONTROL_END_REQ, request->m_content);
    return AnswerRequest<CMgsSceneControlEndRspMsg>(__func__, *request, event, kRefused);
}

uint32_t CQDConnUser::SH_OnSceneControlEndRsp(CMgsSceneControlEndRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_SCENE_CONTROL_END_RSP);
    return MatchResponse(__func__, *response, kSceneEndType, event, ResponseResult(*response, false), kResultAt);
}

uint32_t CQDConnUser::SH_OnSceneChangeNotifyReq(CMgsSceneChangeNotifyReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_SCENE_CHANGE_NOTIFY_REQ, request->m_content);
    return AnswerRequest<CMgsSceneChangeNotifyRspMsg>(__func__, *request, event, kRefused);
}

uint32_t CQDConnUser::SH_OnSceneChangeNotifyRsp(CMgsSceneChangeNotifyRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_SCENE_CHANGE_NOTIFY_RSP);
    return MatchResponse(__func__, *response, kSceneChangeType, event, ResponseResult(*response, false), kResultAt);
}
