// Grant configuration (1/21, 1/22): a device hands another its place in the
// installation. Information publishing (6/1, 6/3): a device publishes an
// item to another, or confirms one; neither is answered here.
#include <qds/QDEventsRelay.h>

#include "msg/QDMsgGrant.h"
#include "msg/QDMsgUnlock.h"
#include "relay/QDRelay.h"

namespace {

using namespace qds::relay;

// A grant needs no callback; a refusal is answered 801 and goes nowhere.
// Nothing on the way is logged but a failed send.
constexpr RequestRules kGrantReq{
    .voice = {"CQDConnUser::OnGrantConfigReq() : ", Form::kPeer},
    .needsCallback = false,
    .verdict = Verdict::kRefuses,
    .noTarget = {802, {}},
    .forwardFailed = {Line{"send data failed."}},
    .answerFailed = {"send data failed."},
};

constexpr ResponseRules kGrantRsp{
    .voice = {"CQDConnUser::OnGrantConfigRsp() : ", Form::kPeer},
    .checks = {.statusFirst = true, .authFailure = kFailed},
    .noTarget = {"peer not find."},
    .notRegistered = {"peer not connected."},
    .sendFailed = {"send data failed."},
};

// An information message goes on only with the host's consent, and its
// sender hears nothing from here: what stops it is only logged.
constexpr RequestRules InfoRules(const char* prefix, Line sendFailed) {
    const Miss unreachable{0, {"peer not find or not connected."}};
    return {
        .voice = {prefix, Form::kPeer},
        .checks = {.statusFirst = true, .authFailure = kFailed},
        .verdict = Verdict::kDrops,
        .refused = {"command refused."},
        .noTarget = unreachable,
        .notRegistered = unreachable,
        .forwardFailed = {sendFailed, Line{"send data failed."}},
        .forwardFailure = QD_ERR_SOCKET,
    };
}

constexpr RequestRules kPublish =
    InfoRules("CQDConnUser::OnInfoPublish() : ", {"CQDConnUser::OnInfoPublish() send failed.", Form::kWhole});
constexpr RequestRules kConfirm = InfoRules("CQDConnUser::OnInfoConfirm() : ", {});

} // namespace

uint32_t CQDConnUser::OnGrantConfigReq(CQDGrantConfigReqMsg* request) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_GRANT_CONFIG, QD_GRANT_CONFIG_REQ, *request);
    event.grantConfig.config = &request->m_content;
    return RelayRequest(kGrantReq, *this, *request, event, AnswerWith<CQDGrantConfigRspMsg>(*this, *request));
}

uint32_t CQDConnUser::OnGrantConfigRsp(CQDGrantConfigRspMsg* response) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_GRANT_CONFIG, QD_GRANT_CONFIG_RSP, *response);
    event.relayResult.result = qds::stack::ResponseResult(*response, false);
    return RelayResponse(kGrantRsp, *this, *response, event);
}

uint32_t CQDConnUser::OnInfoPublish(CQDInfoPublishReqMsg* request) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_INFO, QD_INFO_PUBLISH, *request);
    event.infoPublish.info = &request->m_content;
    return RelayRequest(kPublish, *this, *request, event, kNoAnswer);
}

uint32_t CQDConnUser::OnInfoConfirm(CQDInfoConfirmReqMsg* request) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_INFO, QD_INFO_CONFIRM, *request);
    event.infoConfirm.info = &request->m_content;
    return RelayRequest(kConfirm, *this, *request, event, kNoAnswer);
}
