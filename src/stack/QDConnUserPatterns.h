// The three patterns every service handler follows, written once:
//
//   AnswerRequest  a request from the peer, put to the host and answered
//   MatchResponse  the peer's answer to a request of ours, reported to the host
//   SendRequest    a request sent for the host, answered later or timed out
//
// A service handler states only its own values: message classes, event
// class and kind, payload, refusal status, pending type and its name.
#pragma once

#include <cstring>
#include <string_view>
#include <type_traits>

#include "QDGeneral.h"
#include "base/QDTrace.h"
#include "msg/QDMsg.h"
#include "msg/QDMsgTexts.h"
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

namespace qds::stack {

// An event of a class and kind, its payload copied from byte 16 on.
inline QD_EventRecord Event(uint32_t eventClass, uint32_t kind) {
    QD_EventRecord event{};
    event.common.eventClass = eventClass;
    event.common.kind = kind;
    return event;
}

template <class Payload>
QD_EventRecord Event(uint32_t eventClass, uint32_t kind, const Payload& payload) {
    static_assert(std::is_trivially_copyable_v<Payload> && sizeof(Payload) <= QD_EVENT_PAYLOAD_SIZE);
    QD_EventRecord event = Event(eventClass, kind);
    std::memcpy(event.common.payload, &payload, sizeof payload);
    return event;
}

// The result a response's event carries: 0 for 200, QD_RESULT_REFUSED for
// any other status, and QD_RESULT_REFUSED also for a 200 whose content was
// damaged, when the host would be given that content.
inline int32_t ResponseResult(const CQDMsg& response, bool carriesContent) {
    if (response.m_nStatus != 200) return QD_RESULT_REFUSED;
    return carriesContent && response.IsDamaged() ? QD_RESULT_REFUSED : QD_RESULT_OK;
}

// The code of an answer: the roles swapped and the code plus one.
inline uint32_t ReplyCode(uint32_t requestCode) {
    using namespace qds::msg;
    return MsgCode(ReceiverOf(requestCode), SenderOf(requestCode), CategoryOf(requestCode),
                   static_cast<uint8_t>(CodeOf(requestCode) + 1));
}

// A handler's log line: "CQDConnUser::<name>() : <text>" and the peer,
// from its device id on when the text ends in "deviceid=".
inline void LogPeer(const CQDConnUser& conn, const char* name, const char* text, const char* file = __builtin_FILE(),
                    int lineNumber = __builtin_LINE()) {
    qds::LogLine line(QD_LOG_ERROR, file, lineNumber);
    line.Stream() << "CQDConnUser::" << name << "() : " << text;
    if (std::string_view(text).ends_with("deviceid=")) {
        conn.AppendIdentityFromId(line.Stream());
    } else {
        conn.AppendIdentity(line.Stream());
    }
}

// What a request sent for the host is.
struct RequestKind {
    const char* name;     // the sender's name in its log lines
    uint32_t pendingType; // selects the answer's check and the time-out event
    uint8_t category;
    uint8_t code;
    // Which failures the sender stores in the last-error word.
    bool storesStatusError = true;
    bool storesTimerError = true;
    bool storesSendError = true;
};

} // namespace qds::stack

// Sending a request for the host: it goes out with its pending entry and timer already in
// place, so that an answer can never come before them.
template <class Msg>
uint32_t CQDConnUser::SendRequest(const qds::stack::RequestKind& kind, uint8_t receiverRole, Msg& msg,
                                  uint32_t* outSeq) {
    using qds::stack::LogPeer;
    if (m_nStatus.load() != kRegistered) {
        LogPeer(*this, kind.name, "invalid status. deviceid=");
        return kind.storesStatusError ? qds::StoreLastError(QD_ERR_STATUS) : QD_ERR_STATUS;
    }
    const uint32_t transId = NextTransId();
    msg.m_nMsgType = qds::msg::MsgCode(m_pStack->LocalType(), receiverRole, kind.category, kind.code);
    msg.m_nCallId[0] = 0;
    msg.m_nCallId[1] = 0;
    msg.m_nCSeq = transId;
    msg.m_nSessionToken = m_nSessionToken.load();
    msg.m_nStatus = 0;
    // A timer or entry can be refused only for want of memory.
    if (AddPending(kind.pendingType, transId, 0) == 0) {
        LogPeer(*this, kind.name, "settimer failed. deviceid=");
        return kind.storesTimerError ? qds::StoreLastError(QD_ERR_NO_MEMORY) : QD_ERR_NO_MEMORY;
    }
    if (const uint32_t sent = PackAndSendMsg(msg); sent != 0) {
        TakePending(transId, nullptr);
        LogPeer(*this, kind.name, "send data failed. deviceid=");
        const uint32_t code = sent == QD_ERR_NO_MEMORY ? QD_ERR_NO_MEMORY : QD_ERR_SOCKET;
        return kind.storesSendError ? qds::StoreLastError(code) : code;
    }
    if (outSeq != nullptr) *outSeq = transId;
    return 0;
}

// Answering a peer's request: the host decides; its answer becomes the reply's status.
// fillReply(reply, answer) adds the service's reply body.
template <class Reply, class Request, class FillReply>
uint32_t CQDConnUser::AnswerRequest(const char* name, const Request& request, QD_EventRecord& event,
                                    uint16_t refusalStatus, FillReply&& fillReply) {
    using qds::stack::LogPeer;
    if (request.m_nSessionToken != m_nSessionToken.load()) {
        LogPeer(*this, name, "invalid auth. deviceid=");
        return QD_ERR_AUTH;
    }
    if (m_nStatus.load() != kRegistered) {
        LogPeer(*this, name, "invalid status. deviceid=");
        return QD_ERR_STATUS;
    }
    const uint32_t answer = m_pStack->NotifyApp(m_nConnId.load(), 0, &event);
    Reply reply;
    reply.m_nMsgType = qds::stack::ReplyCode(request.m_nMsgType);
    reply.m_nCSeq = request.m_nCSeq;
    reply.m_nSessionToken = m_nSessionToken.load();
    reply.m_nStatus = answer == 0 ? 200 : refusalStatus;
    fillReply(reply, answer);
    if (PackAndSendMsg(reply) != 0) {
        LogPeer(*this, name, "send data failed. deviceid=");
        return 0xFFFFFFFFu;
    }
    return 0;
}

template <class Reply, class Request>
uint32_t CQDConnUser::AnswerRequest(const char* name, const Request& request, QD_EventRecord& event,
                                    uint16_t refusalStatus) {
    return AnswerRequest<Reply>(name, request, event, refusalStatus, [](Reply&, uint32_t) {});
}

// Matching a peer's answer: it ends its pending request and reaches the host with
// the request's sequence number. The event comes with its class, kind and
// fields; the result goes to resultAt (byte 16 unless the service says
// otherwise).
template <class Response>
uint32_t CQDConnUser::MatchResponse(const char* name, const Response& response, uint32_t pendingType,
                                    QD_EventRecord& event, int32_t result, std::size_t resultAt) {
    using qds::stack::LogPeer;
    if (m_nStatus.load() != kRegistered) {
        LogPeer(*this, name, "invalid status. deviceid=");
        return QD_ERR_STATUS;
    }
    if (response.m_nSessionToken != m_nSessionToken.load()) {
        LogPeer(*this, name, "invalid auth. deviceid=");
        return 0xFFFFFFFFu;
    }
    QDPendingRequest pending{};
    if (!FindPending(response.m_nCSeq, &pending)) {
        qds::LogLine line(QD_LOG_ERROR, __FILE__, __LINE__);
        line.Stream() << "CQDConnUser::" << name << "() : cannot find transid. rsp transid=" << response.m_nCSeq;
        AppendIdentity(line.Stream());
        return 0xFFFFFFFFu;
    }
    if (pending.type != pendingType) {
        qds::LogLine line(QD_LOG_ERROR, __FILE__, __LINE__);
        line.Stream() << "CQDConnUser::" << name << "() : invalid cmd type. type=" << pending.type;
        AppendIdentity(line.Stream());
        return 0xFFFFFFFFu;
    }
    // Whoever takes the entry reports it: an answer and a time-out that
    // meet never both reach the host.
    if (!TakePending(response.m_nCSeq, nullptr)) return 0xFFFFFFFFu;
    std::memcpy(event.raw + resultAt, &result, sizeof result);
    m_pStack->NotifyApp(m_nConnId.load(), response.m_nCSeq, &event);
    return 0;
}
