// The user password change between the two ends of a connection. The
// library keeps no password: it carries the two texts to the other end,
// whose host checks the old one and keeps the new one. No line written
// here holds a password.
#include <cstring>

#include "msg/QDMsgPassword.h"
#include "service/QDServiceSupport.h"

namespace {

constexpr uint16_t kPasswordRefusal = 801;
constexpr uint16_t kStatusNotChanged = 810;
constexpr std::size_t kPasswordMaxLength = sizeof(QD_PasswordChange::oldPassword) - 1;

// None of its failures is stored in the last-error word.
constexpr qds::stack::RequestKind kChangeUserPassword{"ChangeUserPassword", 18, 1, 15, false, false, false};

bool FitsField(const char* text) {
    return strnlen(text, kPasswordMaxLength + 1) <= kPasswordMaxLength;
}

} // namespace

uint32_t CQDConnUser::ChangeUserPassword(uint32_t* outSeq, const char* oldPassword, const char* newPassword) {
    // A cut text would set another password than the host meant.
    if (!FitsField(oldPassword) || !FitsField(newPassword)) {
        qds::stack::LogPeer(*this, kChangeUserPassword.name, "invalid param. deviceid=");
        return QD_ERR_INVALID_PARAM;
    }
    CQDPasswordSetReqMsg request(oldPassword, newPassword);
    // Sent from this side's role to the peer's, whoever registered.
    return SendRequest(kChangeUserPassword, m_ucPeerType.load(), request, outSeq);
}

uint32_t CQDConnUser::OnChangeUserPassword(CQDPasswordSetReqMsg* request) {
    QD_PasswordChange change{};
    qds::service::CopyField(change.oldPassword, request->m_content.oldPassword);
    qds::service::CopyField(change.newPassword, request->m_content.newPassword);
    QD_EventRecord event = qds::stack::Event(QD_EVENT_PASSWORD, QD_PASSWORD_CHANGE_REQ);
    event.passwordChange.change = &change;
    return AnswerRequest<CQDPasswordSetRspMsg>(
        "OnChangeUserPassword", *request, event, kPasswordRefusal, [&](CQDPasswordSetRspMsg& reply, uint32_t) {
            // The answer names the connection's roles, not the request's.
            reply.m_nMsgType = qds::msg::MsgCode(m_pStack->LocalType(), m_ucPeerType.load(), 1, 16);
        });
}

uint32_t CQDConnUser::OnChangeUserPasswordRsp(CQDPasswordSetRspMsg* response) {
    const int32_t result =
        response->m_nStatus == kStatusNotChanged ? QD_RESULT_STATUS_810 : qds::stack::ResponseResult(*response, false);
    QD_EventRecord event = qds::stack::Event(QD_EVENT_PASSWORD, QD_PASSWORD_CHANGE_RSP);
    return MatchResponse("OnChangeUserPasswordRsp", *response, kChangeUserPassword.pendingType, event, result,
                         offsetof(QD_EventPasswordChangeResult, result));
}
