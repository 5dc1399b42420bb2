// The arming password between the hosts of two devices: the host asks the
// peer for it with QD_ArmPwdQuery, a peer asks the host, and a peer tells
// the host its new one. The library only carries the text: it keeps no
// copy and never logs it.
#include "msg/QDMsgDevice.h"
#include "service/QDServiceSupport.h"

namespace {

constexpr uint16_t kRefusal = 603;
constexpr uint32_t kQueryType = 138;
constexpr uint32_t kNotifyType = 139; // expected by the notice's answer; never sent
constexpr uint8_t kQueryCode = 37;

} // namespace

// The query goes to an indoor unit's role whatever role the peer has.
uint32_t CQDConnUser::ArmPwdQuery(uint32_t* outSeq) {
    static const qds::stack::RequestKind kRequest{"ArmPwdQuery", kQueryType, qds::msg::kCategorySystem, kQueryCode};
    CArmPwdQueryReqMsg msg;
    return SendRequest(kRequest, QD_ROLE_QDH, msg, outSeq);
}

uint32_t CQDConnUser::OnArmPwdQueryReq(CArmPwdQueryReqMsg* request) {
    char password[QD_ARM_PASSWORD_SIZE] = {};
    QD_EventRecord event = qds::stack::Event(QD_EVENT_ARM_PWD_QUERY, QD_ARM_PWD_QUERY_REQ);
    event.armPwd.u.password = password;
    return AnswerRequest<CArmPwdQueryRspMsg>("OnArmPwdQueryReq", *request, event, kRefusal,
                                             [&password](CArmPwdQueryRspMsg& reply, uint32_t answer) {
                                                 if (answer == 0)
                                                     qds::service::CopyField(reply.m_content.password, password);
                                             });
}

uint32_t CQDConnUser::OnArmPwdQueryRsp(CArmPwdQueryRspMsg* response) {
    QD_ArmPwdQueryResult answer{};
    answer.result = qds::stack::ResponseResult(*response, true);
    if (answer.result == QD_RESULT_OK) qds::service::CopyField(answer.password, response->m_content.password);
    QD_EventRecord event = qds::stack::Event(QD_EVENT_ARM_PWD_QUERY, QD_ARM_PWD_QUERY_RSP);
    event.armPwd.u.answer = &answer;
    return qds::service::MatchPointedResponse(*this, "OnArmPwdQueryRsp", *response, kQueryType, event);
}

uint32_t CQDConnUser::OnArmPwdChgNotifyReq(CArmPwdNotifyReqMsg* request) {
    char password[QD_ARM_PASSWORD_SIZE] = {};
    qds::service::CopyField(password, request->m_content.password);
    QD_EventRecord event = qds::stack::Event(QD_EVENT_ARM_PWD_NOTIFY, QD_ARM_PWD_NOTIFY_REQ);
    event.armPwd.u.newPassword = password;
    return AnswerRequest<CArmPwdNotifyRspMsg>("OnArmPwdChgNotifyReq", *request, event, kRefusal);
}

uint32_t CQDConnUser::OnArmPwdChgNotifyRsp(CArmPwdNotifyRspMsg* response) {
    int32_t result = qds::stack::ResponseResult(*response, false);
    QD_EventRecord event = qds::stack::Event(QD_EVENT_ARM_PWD_NOTIFY, QD_ARM_PWD_NOTIFY_RSP);
    event.armPwd.u.result = &result;
    return qds::service::MatchPointedResponse(*this, "OnArmPwdChgNotifyRsp", *response, kNotifyType, event);
}
