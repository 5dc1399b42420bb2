// The two extension queries: a peer asks for the extensions of a party, a
// list only the host knows the length of, or for the virtual code of a
// device. The library asks neither itself, so an answer finds no request
// of its own.
#include <algorithm>
#include <new>
#include <vector>

#include "base/QDDataBlock.h"
#include "msg/QDMsgDevice.h"
#include "msg/QDMsgNotify.h"
#include "service/QDServiceSupport.h"

namespace {

constexpr uint16_t kExtensionRefusal = 603;
constexpr uint32_t kExtensionPendingType = 12;
constexpr uint32_t kExtQuery2PendingType = 137;

// The most one entry takes in the body: "end-type" 255 and every text at
// its longest with each character escaped into six ("&quot;").
constexpr uint32_t kEntryBodyMax = 496;
// The header with both parties and the result take less than two blocks;
// the entries may fill the rest of one message.
static_assert(QD_EXTENSION_MAX == (QDDataBlock::kMaxBlocks - 2) * QDDataBlock::kBodyPerBlock / kEntryBodyMax);

// After the host accepted the first call: the entries it announced, asked
// of it in a second call on the same record into a list of the library's.
// False when it refuses them, or when they cannot be had or cannot travel
// in one answer; list is then empty. A count lowered in the second call
// sends fewer; nothing sends more than the list holds.
bool AskExtensions(CQDConnUser& conn, QD_EventRecord& event, std::vector<QD_ExtensionAgentRecord>& list) {
    const int32_t count = event.extension.count;
    if (count <= 0) return true;
    if (count > QD_EXTENSION_MAX) {
        qds::stack::LogPeer(conn, "OnExtensionQueryReq", "too many entries. deviceid=");
        return false;
    }
    try {
        list.assign(static_cast<std::size_t>(count), QD_ExtensionAgentRecord{});
    } catch (const std::bad_alloc&) {
        qds::stack::LogPeer(conn, "OnExtensionQueryReq", "out of memory. deviceid=");
        return false;
    }
    event.extension.list = list.data();
    if (conn.m_pStack->NotifyApp(conn.m_nConnId.load(), 0, &event) != 0) {
        list.clear();
        return false;
    }
    list.resize(std::min(list.size(), static_cast<std::size_t>(std::max(event.extension.count, 0))));
    return true;
}

} // namespace

uint32_t CQDConnUser::OnExtensionQueryReq(CQDExtensionReqMsg* request) {
    QD_EventRecord event = qds::stack::Event(QD_EVENT_EXTENSION, QD_EXTENSION_QUERY_REQ);
    event.extension.agentInfo = qds::service::ToEventAgent(request->m_content);
    event.extension.from = qds::service::ToEventAgent(request->m_from);
    event.extension.to = qds::service::ToEventAgent(request->m_to);
    const uint32_t result = AnswerRequest<CQDExtensionRspMsg>(
        "OnExtensionQueryReq", *request, event, kExtensionRefusal, [&](CQDExtensionRspMsg& reply, uint32_t answer) {
            // The request's parties go back as they came.
            reply.m_from = request->m_from;
            reply.m_to = request->m_to;
            if (answer == 0 && !AskExtensions(*this, event, reply.m_list)) reply.m_nStatus = kExtensionRefusal;
        });
    if (result == 0) qds::stack::LogPeer(*this, "OnExtensionQueryReq", "send data ok. deviceid=");
    return result;
}

uint32_t CQDConnUser::OnExtensionQueryRsp(CQDExtensionRspMsg* response) {
    QD_LOG(QD_LOG_INFO) << "CQDConnUser::OnExtensionQueryRsp().";
    QD_EventRecord event = qds::stack::Event(QD_EVENT_EXTENSION, QD_EXTENSION_QUERY_RSP);
    // The count stands where other answers have their result: the entries,
    // or -1 for a refusal.
    int32_t count = response->m_nStatus == 200 ? qds::stack::ResponseResult(*response, true) : -1;
    if (count == QD_RESULT_OK) {
        count = static_cast<int32_t>(response->m_list.size());
        if (!response->m_list.empty()) event.extension.list = response->m_list.data();
    }
    event.extension.from = qds::service::ToEventAgent(response->m_from);
    event.extension.to = qds::service::ToEventAgent(response->m_to);
    return MatchResponse("OnExtensionQueryRsp", *response, kExtensionPendingType, event, count,
                         offsetof(QD_EventExtension, count));
}

uint32_t CQDConnUser::OnExtensionQuery2Req(CQDExtQuery2ReqMsg* request) {
    QD_ExtQuery2Info info{};
    qds::service::CopyField(info.deviceId, request->m_content.deviceId);
    QD_EventRecord event = qds::stack::Event(QD_EVENT_EXT_QUERY2, QD_EXT_QUERY2_REQ);
    event.extQuery2.u.info = &info;
    // A refusal answers an empty content.
    return AnswerRequest<CQDExtQuery2RspMsg>("OnExtensionQuery2Req", *request, event, kExtensionRefusal,
                                             [&](CQDExtQuery2RspMsg& reply, uint32_t answer) {
                                                 if (answer == 0) reply.m_content = info;
                                             });
}

uint32_t CQDConnUser::OnExtensionQuery2Rsp(CQDExtQuery2RspMsg* response) {
    QD_ExtQuery2Result answer{};
    answer.result = qds::stack::ResponseResult(*response, true);
    if (answer.result == QD_RESULT_OK) answer.info = response->m_content;
    QD_EventRecord event = qds::stack::Event(QD_EVENT_EXT_QUERY2, QD_EXT_QUERY2_RSP);
    event.extQuery2.u.answer = &answer;
    return qds::service::MatchPointedResponse(*this, "OnExtensionQuery2Rsp", *response, kExtQuery2PendingType, event);
}
