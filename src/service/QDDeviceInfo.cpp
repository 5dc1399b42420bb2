// Three questions a peer puts to the host: the address of a web service
// and its account, the acknowledgement of a state notice, and information
// on a device as bytes of a length the host chooses. The library asks none
// of them itself, so an answer finds no request of its own. No line written
// here holds the account or the bytes.
#include <new>
#include <vector>

#include "base/QDDataBlock.h"
#include "msg/QDMsgDevice.h"
#include "msg/QDMsgRegister.h"
#include "service/QDServiceSupport.h"

namespace {

constexpr uint16_t kDeviceRefusal = 801;
constexpr uint32_t kWebServiceUrlPendingType = 25;
constexpr uint32_t kStateNotifyPendingType = 26;
constexpr uint32_t kDeviceInfoPendingType = 27;

// The bytes' base64 text may fill every block of one message but one, which
// holds the rest of the answer.
static_assert(QD_DEVICE_INFO_MAX == (QDDataBlock::kMaxBlocks - 1) * QDDataBlock::kBodyPerBlock / 4 * 3);

} // namespace

uint32_t CQDConnUser::OnGetWebServiceUrlReq(CQDKeepAliveReqMsg* request) {
    QD_WebServiceUrl url{};
    QD_EventRecord event = qds::stack::Event(QD_EVENT_WEB_SERVICE_URL, QD_WEB_SERVICE_URL_REQ);
    event.webServiceUrl.url = &url;
    return AnswerRequest<CQDGetWebServiceUrlRspMsg>("OnGetWebServiceUrlReq", *request, event, kDeviceRefusal,
                                                    [&](CQDGetWebServiceUrlRspMsg& reply, uint32_t answer) {
                                                        if (answer == 0) reply.m_content = url;
                                                    });
}

uint32_t CQDConnUser::OnGetWebServiceUrlRsp(CQDGetWebServiceUrlRspMsg* response) {
    QD_EventRecord event = qds::stack::Event(QD_EVENT_WEB_SERVICE_URL, QD_WEB_SERVICE_URL_RSP);
    event.webServiceUrl.url = &response->m_content;
    return MatchResponse("OnGetWebServiceUrlRsp", *response, kWebServiceUrlPendingType, event,
                         qds::stack::ResponseResult(*response, true), offsetof(QD_EventWebServiceUrl, result));
}

uint32_t CQDConnUser::OnStateNotifyQDSReq(CQDStateNotifyQDSReqMsg* request) {
    QD_EventRecord event = qds::stack::Event(QD_EVENT_STATE_NOTIFY, QD_STATE_NOTIFY_REQ);
    event.stateNotify.state = static_cast<uint32_t>(request->m_content.state);
    return AnswerRequest<CQDKeepAliveReqMsg>("OnStateNotifyQDSReq", *request, event, kDeviceRefusal);
}

uint32_t CQDConnUser::OnStateNotifyQDSRsp(CQDKeepAliveReqMsg* response) {
    QD_EventRecord event = qds::stack::Event(QD_EVENT_STATE_NOTIFY, QD_STATE_NOTIFY_RSP);
    return MatchResponse("OnStateNotifyQDSRsp", *response, kStateNotifyPendingType, event,
                         qds::stack::ResponseResult(*response, false), offsetof(QD_EventStateNotifyResult, result));
}

namespace {

// After the host accepted the first call: the bytes it announced, asked of
// it in a second call on the same record. False when it refuses them, or
// when they cannot be had or cannot travel in one answer; data is then
// empty.
bool AskDeviceInfoBytes(CQDConnUser& conn, QD_EventRecord& event, std::vector<uint8_t>& data) {
    const int32_t length = event.deviceInfo.length;
    if (length <= 0) return true;
    if (length > QD_DEVICE_INFO_MAX) {
        qds::stack::LogPeer(conn, "OnGetDeviceInfoReq", "data too long. deviceid=");
        return false;
    }
    try {
        data.assign(static_cast<std::size_t>(length), 0);
    } catch (const std::bad_alloc&) {
        qds::stack::LogPeer(conn, "OnGetDeviceInfoReq", "out of memory. deviceid=");
        return false;
    }
    event.deviceInfo.data = data.data();
    if (conn.m_pStack->NotifyApp(conn.m_nConnId.load(), 0, &event) == 0) return true;
    data.clear();
    return false;
}

} // namespace

uint32_t CQDConnUser::OnGetDeviceInfoReq(CQDGetDevInfoReqMsg* request) {
    QD_EventRecord event = qds::stack::Event(QD_EVENT_DEVICE_INFO, QD_DEVICE_INFO_REQ);
    event.deviceInfo.command = static_cast<uint32_t>(request->m_content.command);
    qds::service::CopyField(event.deviceInfo.deviceId, request->m_content.deviceId);
    // A refusal answers command 0, no device id and no bytes.
    return AnswerRequest<CQDGetDevInfoRspMsg>(
        "OnGetDeviceInfoReq", *request, event, kDeviceRefusal, [&](CQDGetDevInfoRspMsg& reply, uint32_t answer) {
            if (answer != 0) return;
            if (!AskDeviceInfoBytes(*this, event, reply.m_content.data)) {
                reply.m_nStatus = kDeviceRefusal;
                return;
            }
            reply.m_content.command = request->m_content.command;
            qds::service::CopyField(reply.m_content.deviceId, request->m_content.deviceId);
        });
}

uint32_t CQDConnUser::OnGetDeviceInfoRsp(CQDGetDevInfoRspMsg* response) {
    QD_EventRecord event = qds::stack::Event(QD_EVENT_DEVICE_INFO, QD_DEVICE_INFO_RSP);
    QD_EventDeviceInfo& info = event.deviceInfo;
    info.command = static_cast<uint32_t>(response->m_content.command);
    qds::service::CopyField(info.deviceId, response->m_content.deviceId);
    std::vector<uint8_t>& data = response->m_content.data;
    info.data = data.empty() ? nullptr : data.data();
    info.length = static_cast<int32_t>(data.size());
    return MatchResponse("OnGetDeviceInfoRsp", *response, kDeviceInfoPendingType, event,
                         qds::stack::ResponseResult(*response, true), offsetof(QD_EventDeviceInfo, result));
}
