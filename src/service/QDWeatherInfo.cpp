// Weather reports and information notices: the host pushes them to a peer;
// a peer queries them here or pushes its own. The two queries have a third
// answer besides acceptance and refusal: status 811, no data.
#include <cstddef>

#include "msg/QDMsgWeather.h"
#include "stack/QDConnUserPatterns.h"

using qds::stack::Event;
using qds::stack::ResponseResult;

namespace {

constexpr uint32_t kWeatherGetType = 128; // no request of ours has it
constexpr uint32_t kWeatherPushType = 129;
constexpr uint32_t kInfoGetType = 130; // no request of ours has it
constexpr uint32_t kInfoPushType = 131;
constexpr uint16_t kRefused = 603;
constexpr uint16_t kNoData = 811;
constexpr uint32_t kNoDataAnswer = static_cast<uint32_t>(QD_RESULT_STATUS_811);
constexpr std::size_t kResultAt = offsetof(QD_EventMgsResult, result);

// The answer to a query: what the host wrote, read once it returned 0; or
// no data. Every other refusal sends nothing.
template <class Reply, class Answer>
auto QueryAnswer(const Answer& written) {
    return [&written](Reply& reply, uint32_t answer) {
        if (answer == 0) reply.m_content = written;
        if (answer == kNoDataAnswer) reply.m_nStatus = kNoData;
    };
}

int32_t QueryResult(const CQDMsg& response) {
    return response.m_nStatus == kNoData ? QD_RESULT_STATUS_811 : ResponseResult(response, true);
}

} // namespace

// ---- The host's pushes -----------------------------------------------------------------

uint32_t CQDConnUser::WeatherPush(uint32_t* outSeq, const QD_MgsWeatherNotifyReq* req) {
    CMgsWeatherNotifyReqMsg msg;
    msg.m_content = *req;
    return SendRequest({"WeatherPush", kWeatherPushType, qds::msg::kCategoryInfoPush, 3}, QD_ROLE_QDH, msg, outSeq);
}

uint32_t CQDConnUser::InfoPush(uint32_t* outSeq, const QD_MgsInfoPushReq* req) {
    CMgsInfoPushReqMsg msg;
    msg.m_content = *req;
    return SendRequest({"InfoPush", kInfoPushType, qds::msg::kCategoryInfoPush, 7}, QD_ROLE_QDH, msg, outSeq);
}

// Logged under the weather query's name, as the servers' logs know it.
uint32_t CQDConnUser::OnWeatherPushRsp(CMgsWeatherNotifyRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_WEATHER_INFO, QD_WEATHER_PUSH_RSP);
    return MatchResponse("OnWeatherGetRsp", *response, kWeatherPushType, event, ResponseResult(*response, false),
                         kResultAt);
}

uint32_t CQDConnUser::OnInfoPushRsp(CMgsInfoPushRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_WEATHER_INFO, QD_INFO_PUSH_RSP);
    return MatchResponse(__func__, *response, kInfoPushType, event, ResponseResult(*response, false), kResultAt);
}

// ---- The peer's queries and pushes ---------------------------------------------------------

uint32_t CQDConnUser::OnWeatherGetReq(CMgsWeatherGetReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_WEATHER_INFO, QD_WEATHER_GET_REQ, request->m_content);
    return AnswerRequest<CMgsWeatherGetRspMsg>(__func__, *request, event, kRefused,
                                               QueryAnswer<CMgsWeatherGetRspMsg>(event.weatherAnswer.answer));
}

uint32_t CQDConnUser::OnInfoGetReq(CMgsInfoGetReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_WEATHER_INFO, QD_INFO_GET_REQ, request->m_content);
    return AnswerRequest<CMgsInfoGetRspMsg>(__func__, *request, event, kRefused,
                                            QueryAnswer<CMgsInfoGetRspMsg>(event.infoAnswer.answer));
}

uint32_t CQDConnUser::OnWeatherPushReq(CMgsWeatherNotifyReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_WEATHER_INFO, QD_WEATHER_PUSH_REQ, request->m_content);
    return AnswerRequest<CMgsWeatherNotifyRspMsg>(__func__, *request, event, kRefused);
}

uint32_t CQDConnUser::OnInfoPushReq(CMgsInfoPushReqMsg* request) {
    QD_EventRecord event = Event(QD_EVENT_WEATHER_INFO, QD_INFO_PUSH_REQ, request->m_content);
    return AnswerRequest<CMgsInfoPushRspMsg>(__func__, *request, event, kRefused);
}

// ---- Answers to queries of this side: no function of the library sends them --------------

uint32_t CQDConnUser::OnWeatherGetRsp(CMgsWeatherGetRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_WEATHER_INFO, QD_WEATHER_GET_RSP);
    const int32_t result = QueryResult(*response);
    if (result == QD_RESULT_OK) event.weatherAnswer.answer = response->m_content;
    return MatchResponse(__func__, *response, kWeatherGetType, event, result, kResultAt);
}

uint32_t CQDConnUser::OnInfoGetRsp(CMgsInfoGetRspMsg* response) {
    QD_EventRecord event = Event(QD_EVENT_WEATHER_INFO, QD_INFO_GET_RSP);
    const int32_t result = QueryResult(*response);
    if (result == QD_RESULT_OK) event.infoAnswer.answer = response->m_content;
    return MatchResponse(__func__, *response, kInfoGetType, event, result, kResultAt);
}
