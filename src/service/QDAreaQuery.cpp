// The QDO area query: a peer asks for the QDO devices of its area and the
// host lists them. The library asks no area itself, so an answer finds no
// request of its own; its lines are worded as devices have long read them.
#include "msg/QDMsgSystem.h"
#include "service/QDServiceSupport.h"

namespace {

constexpr uint16_t kAreaRefusal = 801;
constexpr uint32_t kAreaPendingType = 19;

} // namespace

uint32_t CQDConnUser::OnQueryQdoAreaInfoReq(CQDQdoAreaReqMsg* request) {
    // The host fills a list of the library's; only an accepted list is
    // copied into the answer.
    QD_QdoAreaList list{};
    QD_EventRecord event = qds::stack::Event(QD_EVENT_QDO_AREA, QD_QDO_AREA_QUERY_REQ);
    event.qdoArea.list = &list;
    return AnswerRequest<CQDQdoAreaRspMsg>("OnQueryQdoAreaInfoReq", *request, event, kAreaRefusal,
                                           [&](CQDQdoAreaRspMsg& reply, uint32_t answer) {
                                               if (answer == 0) reply.m_content = list;
                                           });
}

uint32_t CQDConnUser::OnOnQueryQdoAreaInfoRsp(CQDQdoAreaRspMsg* response) {
    using qds::stack::LogPeer;
    static constexpr const char* kName = "OnOnQueryQdoAreaInfoRsp";
    if (m_nStatus.load() != kRegistered) {
        LogPeer(*this, kName, "invalid status. deviceid=");
        return QD_ERR_STATUS;
    }
    if (response->m_nSessionToken != m_nSessionToken.load()) {
        LogPeer(*this, kName, "invalid auth. deviceid=");
        return 0xFFFFFFFFu;
    }
    QDPendingRequest pending{};
    if (!FindPending(response->m_nCSeq, &pending)) {
        qds::LogLine line(QD_LOG_ERROR, __FILE__, __LINE__);
        line.Stream() << "CQDConnUser::" << kName << "() : cannot find request. rsp transid=" << response->m_nCSeq;
        AppendIdentity(line.Stream());
        return 0xFFFFFFFFu;
    }
    if (pending.type != kAreaPendingType) {
        qds::LogLine line(QD_LOG_ERROR, __FILE__, __LINE__);
        line.Stream() << "CQDConnUser::" << kName << "() : invalid type. type=" << pending.type;
        AppendIdentity(line.Stream());
        return 0xFFFFFFFFu;
    }
    // An answer and a time-out that meet never both reach the host.
    if (!TakePending(response->m_nCSeq, nullptr)) return 0xFFFFFFFFu;
    QD_EventRecord event = qds::stack::Event(QD_EVENT_QDO_AREA, QD_QDO_AREA_QUERY_RSP);
    event.qdoArea.result = qds::stack::ResponseResult(*response, true);
    {
        qds::LogLine line(QD_LOG_INFO, __FILE__, __LINE__);
        line.Stream() << "CQDConnUser::" << kName
                      << (event.qdoArea.result == QD_RESULT_OK ? "() : command ok. deviceid="
                                                               : "() : command refused. deviceid=");
        AppendIdentityFromId(line.Stream());
    }
    if (event.qdoArea.result == QD_RESULT_OK) event.qdoArea.list = &response->m_content;
    m_pStack->NotifyApp(m_nConnId.load(), response->m_nCSeq, &event);
    return 0;
}
