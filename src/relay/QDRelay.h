// Messages that one registered device sends another through this instance.
//
// A request is checked (it came from a registered device, under that
// device's session token), shown to the host, who may refuse it or name the
// connection it is to go to, and sent on to its target as the same message
// under the target's session token. The sender then hears how it went: 100
// sent on, 802 no target, 803 the target is not registered, or what a relay
// answers in their place. The target's answer comes back the same way, to
// the device that asked, and is never answered itself.
//
// Both sides are written here once, as RelayRequest and RelayResponse; each
// relay gives only its rules (RequestRules, ResponseRules), its event and
// its answer. Targets are found through the stack's indexes.
#pragma once

#include <qds/QDApi.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "base/QDTrace.h"
#include "msg/QDXml.h"
#include "stack/QDConnUser.h"
#include "stack/QDConnUserPatterns.h"
#include "stack/QDStack.h"

class CQDUnlockReqMsg;
class CQDUnlockRspMsg;
class CQDEventReqMsg;
class CQDEventRspMsg;
class CQDMonitorStopShoutReqMsg;

// The relay handlers that are not members of the connection. They have no
// objects: each works on the connection it is given.
class CQDUnlock {
public:
    CQDUnlock() = delete;
    static uint32_t OnUnlockReq_s(CQDConnUser& conn, CQDUnlockReqMsg* request);
    static uint32_t OnUnlockRsp_s(CQDConnUser& conn, CQDUnlockRspMsg* response);
};

class CQDEvent {
public:
    CQDEvent() = delete;
    static uint32_t OnEventReq_s(CQDConnUser& conn, CQDEventReqMsg* request);
    static uint32_t OnEventRsp_s(CQDConnUser& conn, CQDEventRspMsg* response);
};

class CQDMonitor {
public:
    CQDMonitor() = delete;
    static uint32_t OnMonitorKeepAliveRsp_s(CQDConnUser& conn, CQDMonitorStopShoutReqMsg* response);
};

namespace qds::relay {

inline constexpr uint32_t kFailed = 0xFFFFFFFFu;

// ---- Log lines ----------------------------------------------------------------------------

// What follows a line's text.
enum class Form : uint8_t {
    kRelay,     // the relay's own form
    kParties,   // " from <from> to <to><label><cseq>."
    kPartiesEq, // " from=<from> to=<to>."
    kPeer,      // " deviceid=<id> ip=<ip> port=<port> mac=<mac>." of the connection
    kBare,      // nothing
    kWhole,     // nothing, and no prefix either: the text is the line
};

struct Line {
    const char* text = nullptr; // null: nothing is logged
    Form form = Form::kRelay;
    const char* label = nullptr; // kParties: in place of the relay's label
};

// How a relay writes its lines: "<prefix><text>" and the ending of its form.
struct Voice {
    const char* prefix;
    Form form;
    const char* label = ""; // kParties: between the parties and the cseq
};

inline std::string TextOf(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

template <class Msg>
void Say(const Voice& voice, const Line& line, const CQDConnUser& conn, const Msg& msg, uint32_t level = QD_LOG_ERROR) {
    if (line.text == nullptr) return;
    const Form form = line.form == Form::kRelay ? voice.form : line.form;
    qds::LogLine log(level, __FILE__, __LINE__);
    CQDTrace::CQDLogRecorder& out = log.Stream();
    if (form != Form::kWhole) out << voice.prefix;
    out << line.text;
    const std::string from = TextOf(msg.m_from.deviceId, sizeof msg.m_from.deviceId);
    const std::string to = TextOf(msg.m_to.deviceId, sizeof msg.m_to.deviceId);
    switch (form) {
        case Form::kParties:
            out << " from " << from << " to " << to << (line.label != nullptr ? line.label : voice.label) << msg.m_nCSeq
                << ".";
            break;
        case Form::kPartiesEq:
            out << " from=" << from << " to=" << to << ".";
            break;
        case Form::kPeer:
            conn.AppendIdentity(out);
            break;
        default:
            break;
    }
}

// ---- Events -------------------------------------------------------------------------------

inline QD_EventAgent ToEventAgent(const qds::msg::QDAgentRecord& agent) {
    QD_EventAgent out{};
    out.endType = agent.endType;
    std::memcpy(out.displayName, agent.displayName, strnlen(agent.displayName, sizeof out.displayName - 1));
    std::memcpy(out.host, agent.host, strnlen(agent.host, sizeof out.host - 1));
    std::memcpy(out.deviceId, agent.deviceId, strnlen(agent.deviceId, sizeof out.deviceId - 1));
    return out;
}

// A relay's event: class and kind, target 0, the message's two parties; the
// handler adds the payload.
template <class Msg>
QD_EventRecord PartiesEvent(uint32_t eventClass, uint32_t kind, const Msg& msg) {
    QD_EventRecord event = qds::stack::Event(eventClass, kind);
    event.relay.from = ToEventAgent(msg.m_from);
    event.relay.to = ToEventAgent(msg.m_to);
    return event;
}

// What an answer's status tells the host where refusals have codes of their
// own; a damaged 200 is a refusal when the host would be given its content.
inline int32_t StatusResult(const CQDMsg& answer, bool carriesContent) {
    struct Row {
        uint16_t status;
        int32_t result;
    };
    static constexpr Row kRows[] = {
        {200, QD_RESULT_OK},         {801, QD_RESULT_REFUSED},    {802, QD_RESULT_STATUS_802},
        {803, QD_RESULT_STATUS_803}, {804, QD_RESULT_STATUS_804}, {805, QD_RESULT_STATUS_805},
        {806, QD_RESULT_STATUS_806}, {807, QD_RESULT_STATUS_807},
    };
    if (answer.m_nStatus == 200 && carriesContent && answer.IsDamaged()) return QD_RESULT_REFUSED;
    for (const Row& row : kRows)
        if (row.status == answer.m_nStatus) return row.result;
    return QD_RESULT_FAILED;
}

// ---- The rules of a relay ---------------------------------------------------------------------

// The sender of a message must be registered and use its session token.
struct Checks {
    bool statusFirst = false; // the registration is tested before the token
    Line auth{"invalid auth."};
    uint32_t authFailure = QD_ERR_AUTH;
    Line status{"invalid status."};
    uint32_t statusFailure = QD_ERR_STATUS;
};

// What the host's answer to a request does.
enum class Verdict : uint8_t {
    kIgnored, // nothing: the host steers only through the target
    kRefuses, // any value but 0 is answered with the refusal, nothing goes on
    kDrops,   // any value but 0 drops the request, logged with `refused`
    kSelf,    // only for a target that is the sender itself: 200 or the refusal
};

// A target that is missing or cannot be reached: answered with the status,
// or, with status 0, dropped; the line is logged either way.
struct Miss {
    uint16_t status = 0;
    Line line{};
};

struct RequestRules {
    Voice voice;
    Checks checks{};
    // Without a callback a request that needs one is dropped.
    bool needsCallback = true;
    Line noCallback{"no callback."};
    Verdict verdict = Verdict::kIgnored;
    uint16_t refusal = 801;
    Line refused{};
    // The host may name the target (the event's targetConnId); otherwise it
    // is the device of the request's to party. With stopRoute, a device that
    // is the sender itself gives way to the device of the from party.
    bool hostChooses = true;
    bool stopRoute = false;
    // The target must also answer keep-alives.
    bool needsAlive = false;
    Miss noTarget{802, {"peer not find."}};
    Miss notRegistered{803, {}};
    // The sender's keep-alive counts as heard once its request goes on.
    bool resetsKeepAlive = false;
    // A request that cannot be sent on is not answered.
    Line forwardFailed[2] = {};
    uint32_t forwardFailure = kFailed;
    Line answerFailed{"send failed."};
    Line tryingFailed{}; // the line of a failed 100 answer, when it differs
};

struct ResponseRules {
    Voice voice;
    Checks checks{};
    // The host's callback gets the response's cseq as seq, not 0.
    bool cseqAsSeq = false;
    // The target: the host's choice, else the device of the response's from
    // party. With stopRoute, a device that is the receiving connection
    // itself gives way to the device of the to party.
    bool hostChooses = true;
    bool stopRoute = false;
    bool needsAlive = false;
    Line noTarget{"not find peer."};
    Line notRegistered{"peer not registered."};
    Line sendFailed{"send failed."};
};

// A relay without an answer to its sender.
inline constexpr std::nullptr_t kNoAnswer = nullptr;

// ---- The steps ------------------------------------------------------------------------------

// 0, or the failure of the check that the message did not pass (logged).
template <class Msg>
uint32_t Admit(const Voice& voice, const Checks& checks, const CQDConnUser& conn, const Msg& msg) {
    const bool tokenOk = msg.m_nSessionToken == conn.m_nSessionToken.load();
    const bool registered = conn.m_nStatus.load() == CQDConnUser::kRegistered;
    if (checks.statusFirst && !registered) {
        Say(voice, checks.status, conn, msg);
        return checks.statusFailure;
    }
    if (!tokenOk) {
        Say(voice, checks.auth, conn, msg);
        return checks.authFailure;
    }
    if (!registered) {
        Say(voice, checks.status, conn, msg);
        return checks.statusFailure;
    }
    return 0;
}

// The host's choice when it made one (a missing id finds nothing), else the
// connection of the device; `otherwise` is tried when that is `self`.
inline CQDConnUser* ChooseTarget(CQDStack& stack, uint32_t hostChoice, const char* deviceId, const CQDConnUser& self,
                                 const char* otherwise) {
    if (hostChoice != 0) return stack.FindConnById(hostChoice);
    CQDConnUser* target = stack.FindConnByDeviceId(deviceId);
    if (target == &self && otherwise != nullptr) target = stack.FindConnByDeviceId(otherwise);
    return target;
}

inline bool Reachable(const CQDConnUser& target, bool needsAlive) {
    return target.m_nStatus.load() == CQDConnUser::kRegistered && (!needsAlive || target.IsConnected());
}

// The same message, under the target's session token.
template <class Msg>
bool Forward(CQDConnUser& target, Msg& msg) {
    msg.m_nSessionToken = target.m_nSessionToken.load();
    return target.PackAndSendMsg(msg) == 0;
}

// The answer most relays send: the request's response class, its roles
// swapped and its code plus one, call-id 0, the request's cseq and
// parties, the sender's session token and the status.
template <class Reply, class Request>
Reply Answer(const CQDConnUser& sender, const Request& request, uint16_t status) {
    Reply reply;
    reply.m_nMsgType = qds::stack::ReplyCode(request.m_nMsgType);
    reply.m_nCSeq = request.m_nCSeq;
    reply.m_nSessionToken = sender.m_nSessionToken.load();
    reply.m_nStatus = status;
    reply.m_from = request.m_from;
    reply.m_to = request.m_to;
    return reply;
}

template <class Reply, class Request>
auto AnswerWith(const CQDConnUser& sender, const Request& request) {
    return [&sender, &request](uint16_t status) { return Answer<Reply>(sender, request, status); };
}

// A request that passed Admit: the host, the target, the forward and the
// answer. makeAnswer(status) gives the answer to send, or is kNoAnswer.
template <class Request, class MakeAnswer>
uint32_t RelayAdmittedRequest(const RequestRules& rules, CQDConnUser& sender, Request& request, QD_EventRecord& event,
                              MakeAnswer&& makeAnswer) {
    CQDStack& stack = *sender.m_pStack;
    auto say = [&](const Line& line) { Say(rules.voice, line, sender, request); };
    auto answer = [&](uint16_t status, const Line& failed) -> uint32_t {
        if constexpr (std::is_null_pointer_v<std::decay_t<MakeAnswer>>) {
            return 0;
        } else {
            auto reply = makeAnswer(status);
            if (sender.PackAndSendMsg(reply) != 0) {
                say(failed);
                return kFailed;
            }
            return 0;
        }
    };
    auto miss = [&](const Miss& m) -> uint32_t {
        say(m.line);
        return m.status == 0 ? kFailed : answer(m.status, rules.answerFailed);
    };

    uint32_t verdict = 0;
    if (stack.HasCallback()) {
        verdict = stack.NotifyApp(sender.m_nConnId.load(), 0, &event);
    } else if (rules.needsCallback) {
        say(rules.noCallback);
        return kFailed;
    }
    if (verdict != 0 && rules.verdict == Verdict::kRefuses) {
        say(rules.refused);
        return answer(rules.refusal, rules.answerFailed);
    }
    if (verdict != 0 && rules.verdict == Verdict::kDrops) {
        say(rules.refused);
        return kFailed;
    }

    CQDConnUser* target = ChooseTarget(stack, rules.hostChooses ? event.common.targetConnId : 0, request.m_to.deviceId,
                                       sender, rules.stopRoute ? request.m_from.deviceId : nullptr);
    if (target == nullptr) return miss(rules.noTarget);
    if (!Reachable(*target, rules.needsAlive)) return miss(rules.notRegistered);
    if (rules.verdict == Verdict::kSelf && target == &sender) {
        return answer(verdict == 0 ? 200 : rules.refusal, rules.answerFailed);
    }

    if (rules.resetsKeepAlive) sender.SetKeepAliveCount(0);
    if (!Forward(*target, request)) {
        for (const Line& line : rules.forwardFailed)
            say(line);
        return rules.forwardFailure;
    }
    return answer(100, rules.tryingFailed.text != nullptr ? rules.tryingFailed : rules.answerFailed);
}

template <class Request, class MakeAnswer>
uint32_t RelayRequest(const RequestRules& rules, CQDConnUser& sender, Request& request, QD_EventRecord& event,
                      MakeAnswer&& makeAnswer) {
    if (uint32_t refused = Admit(rules.voice, rules.checks, sender, request)) return refused;
    return RelayAdmittedRequest(rules, sender, request, event, std::forward<MakeAnswer>(makeAnswer));
}

// A response that passed Admit: shown to the host, then sent on.
template <class Response>
uint32_t RelayAdmittedResponse(const ResponseRules& rules, CQDConnUser& receiver, Response& response,
                               QD_EventRecord& event) {
    CQDStack& stack = *receiver.m_pStack;
    if (stack.HasCallback()) stack.NotifyApp(receiver.m_nConnId.load(), rules.cseqAsSeq ? response.m_nCSeq : 0, &event);
    CQDConnUser* target =
        ChooseTarget(stack, rules.hostChooses ? event.common.targetConnId : 0, response.m_from.deviceId, receiver,
                     rules.stopRoute ? response.m_to.deviceId : nullptr);
    auto fail = [&](const Line& line) {
        Say(rules.voice, line, receiver, response);
        return kFailed;
    };
    if (target == nullptr) return fail(rules.noTarget);
    if (!Reachable(*target, rules.needsAlive)) return fail(rules.notRegistered);
    if (!Forward(*target, response)) return fail(rules.sendFailed);
    return 0;
}

template <class Response>
uint32_t RelayResponse(const ResponseRules& rules, CQDConnUser& receiver, Response& response, QD_EventRecord& event) {
    if (uint32_t refused = Admit(rules.voice, rules.checks, receiver, response)) return refused;
    return RelayAdmittedResponse(rules, receiver, response, event);
}

} // namespace qds::relay
