// The scene-to-arming state: an empty query answered with a scene id and an
// arming state. Either side may ask.
#include <cstddef>

#include "msg/QDMsgSmartHome.h"
#include "stack/QDConnUserPatterns.h"

using qds::stack::Event;
using qds::stack::ResponseResult;

namespace {

constexpr uint32_t kSceneArmStateType = 119;
constexpr uint16_t kRefused = 603;
constexpr std::size_t kResultAt = offsetof(QD_EventMgsResult, result);

} // namespace

// Nothing of the argument travels: the body carries an empty "content".
uint32_t CQDConnUser::SH_Scene2ArmStateGet(uint32_t* outSeq, const QD_MgsEmptyReq* /*req*/) {
    CMgsScene2ArmStateGetReqMsg msg;
    return SendRequest({"SH_Scene2ArmStateGet", kSceneArmStateType, qds::msg::kCategoryControl, 145}, QD_ROLE_QDH, msg,
                       outSeq);
}

// The host writes its answer over the query's byte; a refusal sends none.
uint32_t CQDConnUser::SH_OnScene2ArmStateGetReq(CMgsScene2ArmStateGetReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_SCENE2ARM_STATE_GET_REQ, QD_MgsEmptyReq{});
    return AnswerRequest<CMgsScene2ArmStateGetRspMsg>(__func__, *request, event, kRefused,
                                                      [&event](CMgsScene2ArmStateGetRspMsg& reply, uint32_t answer) {
                                                          if (answer == 0)
                                                              reply.m_content = event.shSceneArmState.answer;
                                                      });
}

uint32_t CQDConnUser::SH_OnScene2ArmStateGetRsp(CMgsScene2ArmStateGetRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_SCENE2ARM_STATE_GET_RSP);
    const int32_t result = ResponseResult(*response, true);
    if (result == QD_RESULT_OK) event.shSceneArmState.answer = response->m_content;
    return MatchResponse(__func__, *response, kSceneArmStateType, event, result, kResultAt);
}
