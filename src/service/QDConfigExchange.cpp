// Configuration exchange: configurations are files on a file server whose
// account and address travel in the messages, each known by its type. The
// peer asks for a version, a download, or an upload's account, reports an
// upload's end and a changed version; the host announces an upload. The
// library fetches and stores no file.
#include <cstddef>

#include "msg/QDMsgConfig.h"
#include "stack/QDConnUserPatterns.h"

using qds::stack::Event;
using qds::stack::ResponseResult;

namespace {

constexpr uint32_t kGetConfigVerType = 120;
constexpr uint32_t kDownloadConfigType = 121;
constexpr uint32_t kConfigUploadNotifyType = 122;
constexpr uint32_t kConfigUploadStartType = 123;
constexpr uint32_t kConfigUploadEndType = 124;
constexpr uint32_t kConfigChangeNotifyType = 125;
constexpr uint16_t kRefused = 603;
constexpr std::size_t kResultAt = offsetof(QD_EventMgsResult, result);

// The version and download answers carry a result of their own: with
// status 200 the host is given the peer's. A damaged body gives none.
template <class Response>
int32_t AnswerResult(const Response& response) {
    const int32_t result = ResponseResult(response, true);
    return result == QD_RESULT_OK ? response.m_content.result : result;
}

// The host's answer, read once it returned 0; a refusal sends the zero
// record.
template <class Reply, class Answer>
auto WrittenAnswer(const Answer& written) {
    return [&written](Reply& reply, uint32_t answer) {
        if (answer == 0) reply.m_content = written;
    };
}

} // namespace

// Unlike the other smart-home requests, it goes to the peer in its own role.
uint32_t CQDConnUser::SH_ConfigUploadNotify(uint32_t* outSeq, const QD_MgsConfigUploadNotifyReq* req) {
    CMgsConfigUploadNotifyReqMsg msg;
    msg.m_content = *req;
    return SendRequest({"SH_ConfigUploadNotify", kConfigUploadNotifyType, qds::msg::kCategoryControl, 151},
                       m_ucPeerType.load(), msg, outSeq);
}

// ---- The peer's queries: the host writes its answer over the type ----------------

uint32_t CQDConnUser::SH_OnGetConfigVerReq(CMgsGetConfigVerReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_GET_CONFIG_VER_REQ, request->m_content);
    return AnswerRequest<CMgsGetConfigVerRspMsg>(__func__, *request, event, kRefused,
                                                 WrittenAnswer<CMgsGetConfigVerRspMsg>(event.shConfigVer.answer));
}

uint32_t CQDConnUser::SH_OnDownloadConfigReq(CMgsDownloadConfigReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_DOWNLOAD_CONFIG_REQ, request->m_content);
    return AnswerRequest<CMgsDownloadConfigRspMsg>(
        __func__, *request, event, kRefused, WrittenAnswer<CMgsDownloadConfigRspMsg>(event.shDownloadConfig.answer));
}

uint32_t CQDConnUser::SH_OnConfigUploadStartReq(CMgsConfigUploadStartReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_CONFIG_UPLOAD_START_REQ, request->m_content);
    return AnswerRequest<CMgsConfigUploadStartRspMsg>(
        __func__, *request, event, kRefused,
        WrittenAnswer<CMgsConfigUploadStartRspMsg>(event.shConfigUploadStart.answer));
}

// ---- The peer's notices and reports ---------------------------------------------------

uint32_t CQDConnUser::SH_OnConfigUploadNotifyReq(CMgsConfigUploadNotifyReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_CONFIG_UPLOAD_NOTIFY_REQ, request->m_content);
    return AnswerRequest<CMgsConfigUploadNotifyRspMsg>(__func__, *request, event, kRefused);
}

uint32_t CQDConnUser::SH_OnConfigUploadEndReq(CMgsConfigUploadEndReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_CONFIG_UPLOAD_END_REQ, request->m_content);
    return AnswerRequest<CMgsConfigUploadEndRspMsg>(__func__, *request, event, kRefused);
}

uint32_t CQDConnUser::SH_OnConfigChangeNotifyReq(CMgsConfigChangeNotifyReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_CONFIG_CHANGE_NOTIFY_REQ, request->m_content);
    return AnswerRequest<CMgsConfigChangeNotifyRspMsg>(__func__, *request, event, kRefused);
}

// ---- Answers ----------------------------------------------------------------------------
// Only the upload notice is ever sent from here; the others wait for
// requests that no function of the library sends.

uint32_t CQDConnUser::SH_OnGetConfigVerRsp(CMgsGetConfigVerRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_GET_CONFIG_VER_RSP);
    if (ResponseResult(*response, true) == QD_RESULT_OK) event.shConfigVer.answer = response->m_content;
    return MatchResponse(__func__, *response, kGetConfigVerType, event, AnswerResult(*response), kResultAt);
}

uint32_t CQDConnUser::SH_OnDownloadConfigRsp(CMgsDownloadConfigRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_DOWNLOAD_CONFIG_RSP);
    if (ResponseResult(*response, true) == QD_RESULT_OK) event.shDownloadConfig.answer = response->m_content;
    return MatchResponse(__func__, *response, kDownloadConfigType, event, AnswerResult(*response), kResultAt);
}

uint32_t CQDConnUser::SH_OnConfigUploadNotifyRsp(CMgsConfigUploadNotifyRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_CONFIG_UPLOAD_NOTIFY_RSP);
    return MatchResponse(__func__, *response, kConfigUploadNotifyType, event, ResponseResult(*response, false),
                         kResultAt);
}

uint32_t CQDConnUser::SH_OnConfigUploadStartRsp(CMgsConfigUploadStartRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_CONFIG_UPLOAD_START_RSP);
    const int32_t result = ResponseResult(*response, true);
    if (result == QD_RESULT_OK) event.shConfigUploadStart.answer = response->m_content;
    return MatchResponse(__func__, *response, kConfigUploadStartType, event, result, kResultAt);
}

uint32_t CQDConnUser::SH_OnConfigUploadEndRsp(CMgsConfigUploadEndRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_CONFIG_UPLOAD_END_RSP);
    return MatchResponse(__func__, *response, kConfigUploadEndType, event, ResponseResult(*response, false), kResultAt);
}

uint32_t CQDConnUser::SH_OnConfigChangeNotifyRsp(CMgsConfigChangeNotifyRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_SMART_HOME, QD_SH_CONFIG_CHANGE_NOTIFY_RSP);
    return MatchResponse(__func__, *response, kConfigChangeNotifyType, event, ResponseResult(*response, false),
                         kResultAt);
}
