// Monitoring and talk-back (category 5): a device watches another's camera,
// talks back to it, and keeps a running monitor alive. Requests and
// answers pass between the two devices; the host sees each one.
#include <qds/QDEventsRelay.h>

#include "msg/QDMsgMonitor.h"
#include "relay/QDRelay.h"

namespace {

using namespace qds::relay;

// ---- Rules ----------------------------------------------------------------------------------

// No monitor request needs the host, and none logs its target or its
// answer; the start and stop requests share the start request's lines.
constexpr RequestRules kRequest{
    .voice = {"CQDConnUser::OnMonitorStartReq() ", Form::kBare},
    .needsCallback = false,
    .noCallback = {},
    .noTarget = {802, {}},
    .answerFailed = {},
};

// Watching a camera needs the host's consent: without a callback nothing
// goes on, and a refusal is answered 801.
constexpr RequestRules kStartReq = [] {
    RequestRules rules = kRequest;
    rules.needsCallback = true;
    rules.verdict = Verdict::kRefuses;
    return rules;
}();

// A stop request that names its own sender is meant for the other party.
constexpr RequestRules kStopReq = [] {
    RequestRules rules = kRequest;
    rules.stopRoute = true;
    return rules;
}();

// The keep-alive is not answered; what stops it is only logged.
constexpr RequestRules kKeepAliveReq{
    .voice = {"CQDConnUser::OnMonitorKeepAliveReq_s() ", Form::kBare},
    .needsCallback = false,
    .noTarget = {0, {"cannot find peer."}},
    .notRegistered = {0, {"invalid status."}},
    .resetsKeepAlive = true,
    .forwardFailed = {Line{"send failed."}},
};

// Answers: the registration is tested first, and a wrong token is only a
// failure; nothing on the way to the target is logged.
constexpr ResponseRules kResponse{
    .voice = {"CQDConnUser::OnMonitorStartRsp() ", Form::kBare},
    .checks = {.statusFirst = true, .auth = {"invalid transid."}, .authFailure = kFailed},
    .noTarget = {},
    .notRegistered = {},
    .sendFailed = {},
};

constexpr ResponseRules kStopRsp = [] {
    ResponseRules rules = kResponse;
    rules.stopRoute = true;
    return rules;
}();

constexpr ResponseRules kKeepAliveRsp = [] {
    ResponseRules rules = kResponse;
    rules.voice.prefix = "CQDMonitor::OnMonitorKeepAliveRsp_s() ";
    return rules;
}();

// ---- Events and answers ------------------------------------------------------------------------

QD_MonitorVideo Video(const qds::msg::VideoMediaDesc& media) {
    QD_MonitorVideo video{};
    video.mediaType = media.encoding;
    video.formatType = media.mediaFormat;
    video.bitrate = media.bitrate;
    video.frameRate = media.frameRate;
    video.transportProtocol = media.transProtocol;
    std::memcpy(video.ipAddress, media.ipAddress, strnlen(media.ipAddress, sizeof video.ipAddress - 1));
    video.receivePort = media.port;
    return video;
}

QD_MonitorAudio Audio(const qds::msg::AudioMediaDesc& media) {
    QD_MonitorAudio audio{};
    audio.encoding = media.encoding;
    audio.bitrate = media.bitrate;
    audio.mediaTransProtocol = media.transProtocol;
    std::memcpy(audio.ipAddress, media.ipAddress, strnlen(media.ipAddress, sizeof audio.ipAddress - 1));
    audio.port = media.port;
    return audio;
}

// A monitor answer is its request sent back: the same class, call-id pair,
// cseq, body and parties, with the roles swapped and the code plus one.
template <class Request>
auto MonitorAnswer(const CQDConnUser& sender, const Request& request) {
    return [&sender, &request](uint16_t status) {
        Request reply = request;
        reply.m_nMsgType = qds::stack::ReplyCode(request.m_nMsgType);
        reply.m_nSessionToken = sender.m_nSessionToken.load();
        reply.m_nStatus = status;
        return reply;
    };
}

template <class Request>
uint32_t Relay(const RequestRules& rules, CQDConnUser& sender, Request& request, QD_EventRecord& event) {
    return RelayRequest(rules, sender, request, event, MonitorAnswer(sender, request));
}

} // namespace

uint32_t CQDConnUser::OnMonitorStartReq(CQDMonitorStartReqMsg* request) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_MONITOR, QD_MONITOR_START_REQ, *request);
    event.monitorVideo.video = Video(request->m_content);
    return Relay(kStartReq, *this, *request, event);
}

uint32_t CQDConnUser::OnMonitorStopReq(CQDMonitorStopReqMsg* request) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_MONITOR, QD_MONITOR_STOP_REQ, *request);
    return Relay(kStopReq, *this, *request, event);
}

uint32_t CQDConnUser::OnMonitorStartShoutReq(CQDMonitorStartShoutReqMsg* request) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_MONITOR, QD_MONITOR_SHOUT_START_REQ, *request);
    event.monitorAudio.audio = Audio(request->m_content);
    return Relay(kRequest, *this, *request, event);
}

uint32_t CQDConnUser::OnMonitorStopShoutReq(CQDMonitorStopShoutReqMsg* request) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_MONITOR, QD_MONITOR_SHOUT_STOP_REQ, *request);
    return Relay(kStopReq, *this, *request, event);
}

uint32_t CQDConnUser::OnMonitorKeepAliveReq_s(CQDMonitorStopShoutReqMsg* request) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_MONITOR, QD_MONITOR_KEEPALIVE_REQ, *request);
    return RelayRequest(kKeepAliveReq, *this, *request, event, kNoAnswer);
}

// The host gets the stream the monitored device sends, or why it sends none.
uint32_t CQDConnUser::OnMonitorStartRsp(CQDMonitorStartReqMsg* response) {
    const int32_t result = StatusResult(*response, true);
    QD_EventRecord event = PartiesEvent(
        QD_EVENT_MONITOR, result == QD_RESULT_OK ? QD_MONITOR_START_RSP : QD_MONITOR_START_FAILED, *response);
    if (result == QD_RESULT_OK) {
        event.monitorVideo.video = Video(response->m_content);
    } else {
        event.relayResult.result = result;
    }
    return RelayResponse(kResponse, *this, *response, event);
}

uint32_t CQDConnUser::OnMonitorStopRsp(CQDMonitorStopReqMsg* response) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_MONITOR, QD_MONITOR_STOP_RSP, *response);
    return RelayResponse(kStopRsp, *this, *response, event);
}

uint32_t CQDConnUser::OnMonitorStartShoutRsp(CQDMonitorStartShoutReqMsg* response) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_MONITOR, QD_MONITOR_SHOUT_START_RSP, *response);
    return RelayResponse(kResponse, *this, *response, event);
}

uint32_t CQDConnUser::OnMonitorStopShoutRsp(CQDMonitorStopShoutReqMsg* response) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_MONITOR, QD_MONITOR_SHOUT_STOP_RSP, *response);
    return RelayResponse(kStopRsp, *this, *response, event);
}

uint32_t CQDMonitor::OnMonitorKeepAliveRsp_s(CQDConnUser& conn, CQDMonitorStopShoutReqMsg* response) {
    QD_EventRecord event = PartiesEvent(QD_EVENT_MONITOR, QD_MONITOR_KEEPALIVE_RSP, *response);
    return RelayResponse(kKeepAliveRsp, conn, *response, event);
}
