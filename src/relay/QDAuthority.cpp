// Card authority (category 7) and password reset (1/7, 1/8): a device sets
// or reads the access cards of another, or asks it to reset a password.
// The host may refuse each request; the answer comes back to the asker.
#include <qds/QDEventsRelay.h>

#include "msg/QDMsgAuthority.h"
#include "msg/QDMsgPassword.h"
#include "relay/QDRelay.h"

namespace {

using namespace qds::relay;

// ---- Rules ----------------------------------------------------------------------------------

// A card list or a reset goes only to the device the request names, which
// must be registered and still answer keep-alives; the host cannot send it
// elsewhere. Whatever stops a request is answered 603, and a callback is
// not needed.
constexpr RequestRules CardRequest(const char* prefix) {
    return {
        .voice = {prefix, Form::kPartiesEq},
        .needsCallback = false,
        .verdict = Verdict::kRefuses,
        .refusal = 603,
        .hostChooses = false,
        .needsAlive = true,
        .noTarget = {603, {}},
        .notRegistered = {603, {}},
        .forwardFailed = {Line{"send data failed."}},
        .answerFailed = {"send refuse data failed."},
        .tryingFailed = {"send trying data failed."},
    };
}

constexpr RequestRules kSetReq = CardRequest("CQDConnUser::OnSetAuthority_s() : ");
constexpr RequestRules kGetReq = CardRequest("CQDConnUser::OnGetAuthority_s() : ");
constexpr RequestRules kResetReq = [] {
    RequestRules rules = CardRequest("CQDConnUser::OnResetPwd_s() : ");
    // Devices' logs have always read so for a refused reset.
    rules.refused = {"not find peer or peer is not connected."};
    rules.answerFailed = {"send data failed."};
    return rules;
}();

// The answer goes to the asker's device, tested as above; the host sees it
// with the answer's cseq.
constexpr ResponseRules CardResponse(const char* prefix, const char* noTarget) {
    return {
        .voice = {prefix, Form::kPartiesEq},
        .checks = {.statusFirst = true, .authFailure = kFailed},
        .cseqAsSeq = true,
        .hostChooses = false,
        .needsAlive = true,
        .noTarget = {noTarget},
        .notRegistered = {noTarget},
        .sendFailed = {"send data failed."},
    };
}

constexpr ResponseRules kSetRsp =
    CardResponse("CQDConnUser::OnSetAuthorityRsp_s() : ", "cannot find peer or peer is not connected.");
constexpr ResponseRules kGetRsp =
    CardResponse("CQDConnUser::OnGetAuthorityRsp_s() : ", "cannot find peer or peer is not connected.");
constexpr ResponseRules kResetRsp =
    CardResponse("CQDConnUser::OnRestPwdRsp_s() : ", "not find peer or peer is not connected.");

template <class Entry>
const Entry* EntriesOf(const std::vector<Entry>& list) {
    return list.empty() ? nullptr : list.data();
}

} // namespace

uint32_t CQDConnUser::OnSetAuthority_s(CQDAuthoritySetReqMsg* request) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_AUTHORITY, QD_AUTHORITY_SET_REQ, *request);
    event.authoritySet.authorityNumber = static_cast<int32_t>(request->m_list.size());
    event.authoritySet.entries = EntriesOf(request->m_list);
    return RelayRequest(kSetReq, *this, *request, event, AnswerWith<CQDAuthoritySetRspMsg>(*this, *request));
}

uint32_t CQDConnUser::OnGetAuthority_s(CQDAuthorityGetReqMsg* request) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_AUTHORITY, QD_AUTHORITY_GET_REQ, *request);
    event.authorityGet.startNum = request->m_content.startNum;
    event.authorityGet.readNum = request->m_content.readNum;
    // The answer from here holds no cards.
    auto answer = [this, request](uint16_t status) {
        CQDAuthorityGetRspMsg reply = Answer<CQDAuthorityGetRspMsg>(*this, *request, status);
        reply.m_nStartNum = 0;
        return reply;
    };
    return RelayRequest(kGetReq, *this, *request, event, answer);
}

uint32_t CQDConnUser::OnResetPwd_s(CQDPasswordResetReqMsg* request) {
    // The host gets a copy: the request itself goes on unchanged.
    char reset[sizeof request->m_content.reset] = {};
    std::memcpy(reset, request->m_content.reset, strnlen(request->m_content.reset, sizeof reset - 1));
    QD_EventRecord event = PartiesEvent(QD_EVENT_PASSWORD, QD_PASSWORD_RESET_REQ, *request);
    event.passwordReset.reset = reset;
    return RelayRequest(kResetReq, *this, *request, event, AnswerWith<CQDPasswordResetRspMsg>(*this, *request));
}

uint32_t CQDConnUser::OnSetAuthorityRsp_s(CQDAuthoritySetRspMsg* response) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_AUTHORITY, QD_AUTHORITY_SET_RSP, *response);
    event.relayResult.result = qds::stack::ResponseResult(*response, false);
    return RelayResponse(kSetRsp, *this, *response, event);
}

// A page of cards reaches the host only with status 200 and an intact body.
uint32_t CQDConnUser::OnGetAuthorityRsp_s(CQDAuthorityGetRspMsg* response) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_AUTHORITY, QD_AUTHORITY_GET_RSP, *response);
    QD_EventAuthorityGet& page = event.authorityGet;
    page.result = qds::stack::ResponseResult(*response, true);
    if (page.result == QD_RESULT_OK) {
        page.startNum = response->m_nStartNum;
        page.readNum = static_cast<int32_t>(response->m_list.size());
        page.entries = EntriesOf(response->m_list);
    } else {
        page.readNum = -1;
    }
    return RelayResponse(kGetRsp, *this, *response, event);
}

uint32_t CQDConnUser::OnRestPwdRsp_s(CQDPasswordResetRspMsg* response) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_PASSWORD, QD_PASSWORD_RESET_RSP, *response);
    event.relayResult.result = qds::stack::ResponseResult(*response, false);
    return RelayResponse(kResetRsp, *this, *response, event);
}
