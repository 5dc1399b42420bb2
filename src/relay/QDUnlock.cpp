// Door unlock (3/1, 3/2): a device asks another to open its door.
#include "msg/QDMsgUnlock.h"
#include "relay/QDRelay.h"

namespace {

using namespace qds::relay;

// The host's answer cannot refuse an unlock: hosts have always stopped one
// by naming a connection that does not exist, which is answered 802.
constexpr RequestRules kUnlockReq{
    .voice = {"CQDUnlock::OnUnlockReq_s() : ", Form::kParties, " unlock id "},
};

constexpr ResponseRules kUnlockRsp{
    .voice = {"CQDUnlock::OnUnlockRsp_s() : ", Form::kParties, " unlock id "},
};

} // namespace

uint32_t CQDUnlock::OnUnlockReq_s(CQDConnUser& conn, CQDUnlockReqMsg* request) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_UNLOCK, QD_UNLOCK_REQ, *request);
    return RelayRequest(kUnlockReq, conn, *request, event, AnswerWith<CQDUnlockRspMsg>(conn, *request));
}

uint32_t CQDUnlock::OnUnlockRsp_s(CQDConnUser& conn, CQDUnlockRspMsg* response) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_UNLOCK, QD_UNLOCK_RSP, *response);
    return RelayResponse(kUnlockRsp, conn, *response, event);
}
