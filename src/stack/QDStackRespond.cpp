#include <chrono>
#include <cstring>

#include "QDGeneral.h"
#include "base/QDBase64.h"
#include "base/QDTrace.h"
#include "msg/QDMsgSystem.h"
#include "msg/QDMsgTexts.h"
#include "stack/QDStack.h"

namespace net = qds::platform;

namespace {

constexpr uint32_t kPacketSize = 48;

uint32_t MessageCode(const QDDataBlock& block) {
    return (uint32_t{block.m_data[8]} << 24) | (uint32_t{block.m_data[9]} << 16) | (uint32_t{block.m_data[10]} << 8) |
           uint32_t{block.m_data[11]};
}

// The roles whose time queries must carry their own code, and the reply.
struct TimeQueryRule {
    uint8_t role;
    const char* name;
    uint32_t request;
    uint32_t reply;
};
constexpr TimeQueryRule kTimeQueryRules[] = {
    {0x2A, "ACP", 0x2A350103, 0x352A0104},
    {0x34, "QDO", 0x34350103, 0x35340104},
    {0x36, "QDC", 0x36350103, 0x35360104},
};

// The answer to a time packet: the same bytes, marked as an answer in byte
// 0 and with the current time, in seconds since 1970, in bytes 40 to 43.
void AnswerTimePacket(uint8_t* packet) {
    packet[0] = static_cast<uint8_t>((packet[0] & 0x9F) | 0x80);
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    uint32_t seconds = static_cast<uint32_t>(now.count());
    for (int i = 0; i < 4; ++i)
        packet[40 + i] = static_cast<uint8_t>(seconds >> (8 * i));
}

} // namespace

uint32_t CQDStack::SendReply(QDDataBlock* reply, const QDDataBlock* request, const ReplyTexts& texts) {
    if (!IsTcp()) {
        // As in reading: a socket other than the listening one is used only
        // while the socket the request came in on is on the list, so that a
        // connection closing it on another thread is never met, nor a later
        // socket given its number.
        CQDMutexGuardT<CQDMutexThreadRecursive> hold(m_csSocket);
        const SocketHandle socket = request->m_sock;
        const bool listening = socket == m_sockListen.load();
        if (listening) hold.UnLock();
        long sent = -1;
        if (listening || FindStream(socket, request->m_nStream) != m_lstSocket.end()) {
            sent = net::SendTo(socket, reply->m_data, reply->m_nLength, request->m_peerAddr);
        }
        hold.UnLock();
        m_MsgBuf.FreeBlock(reply);
        if (sent < 0) {
            QD_LOG(QD_LOG_ERROR) << texts.udpFailed << net::LastSocketError() << ".";
            return qds::StoreLastError(QD_ERR_SOCKET);
        }
        return 0;
    }
    int error = 0;
    switch (SendTcpBlock(reply, request->m_sock, request->m_nStream, request->m_peerAddr, &error, texts.queue)) {
        case StreamSend::kDone:
            return 0;
        case StreamSend::kGone: // the asker has gone: answered to no one
            return QD_ERR_SOCKET;
        case StreamSend::kFailed:
            break;
    }
    QD_LOG(QD_LOG_ERROR) << texts.tcpFailed << error << ".";
    return qds::StoreLastError(QD_ERR_SOCKET);
}

uint32_t CQDStack::OnNTPQuery(QDDataBlock* block) {
    const uint32_t code = MessageCode(*block);
    const uint8_t sender = block->m_data[8];
    // Other roles are answered as the registrar answers, the roles swapped.
    uint32_t replyCode = (code & 0x00FF0000u) << 8 | (code & 0xFF000000u) >> 8 | 0x0104u;
    for (const TimeQueryRule& rule : kTimeQueryRules) {
        if (rule.role != sender) continue;
        if (code != rule.request) {
            QD_LOG(QD_LOG_ERROR) << "CQDStack::OnNTPQuery() : ua is " << rule.name
                                 << ". packet type error. type=" << code << ".";
            return qds::StoreLastError(QD_ERR_MSG_TYPE);
        }
        replyCode = rule.reply;
    }
    CQDNTPReqMsg request;
    if (request.DecodeFromBuffer(block->m_data, block->m_nLength) != 0 || request.IsDamaged()) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::OnNTPQuery() : packet decode error.";
        return qds::StoreLastError(QD_ERR_DECODE);
    }
    if (request.m_nCSeq == 0) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::OnNTPQuery() : invalid transid or invalid msg size. transid="
                             << request.m_nCSeq << ".";
        return qds::StoreLastError(QD_ERR_MSG_TYPE);
    }
    // A time value may decode to more than a packet; only 48 bytes are
    // used, and those it does not cover are zero.
    uint8_t decoded[sizeof request.m_content.timeValue] = {};
    qds::Base64Decode(request.m_content.timeValue, decoded, nullptr);
    uint8_t packet[kPacketSize];
    std::memcpy(packet, decoded, kPacketSize);
    AnswerTimePacket(packet);

    CQDNTPRspMsg reply;
    reply.m_nMsgType = replyCode;
    reply.m_nCSeq = request.m_nCSeq;
    reply.m_nStatus = 200;
    qds::Base64Encode(packet, kPacketSize, reply.m_content.timeValue);

    QDDataBlock* out = m_MsgBuf.GetBlock();
    if (out == nullptr) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::OnNTPQuery() : out of memory.";
        return qds::StoreLastError(QD_ERR_NO_MEMORY);
    }
    int32_t length = reply.EncodeToBuffer(out->m_data, QDDataBlock::kBlockSize);
    if (length < 1 || length > static_cast<int32_t>(QDDataBlock::kBlockSize)) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::OnNTPQuery() : packet encode error.";
        m_MsgBuf.FreeBlock(out);
        return qds::StoreLastError(QD_ERR_ENCODE);
    }
    out->m_nLength = static_cast<uint32_t>(length);
    static const ReplyTexts texts{"CQDStack::OnNTPQuery() : socket sendto error errno=.",
                                  "CQDStack::OnNTPQuery() : socket send error errno=.",
                                  {"CQDStack::OnNTPQuery() : add packet to send list.",
                                   "CQDStack::OnNTPQuery() : add part packet to send list."}};
    return SendReply(out, block, texts);
}

uint32_t CQDStack::OnGetTempAccount(QDDataBlock* block) {
    const uint8_t sender = block->m_data[8];
    if (sender != qds::msg::kRoleQdh && sender != qds::msg::kRoleQdo) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::OnGetTempAccount() : invalid ua type. ua type=" << static_cast<int>(sender)
                             << ".";
        return qds::StoreLastError(QD_ERR_MSG_TYPE);
    }
    CQDGetTmpAccountReqMsg request;
    if (request.DecodeFromBuffer(block->m_data, block->m_nLength) != 0 || request.IsDamaged()) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::OnGetTempAccount() : packet decode error.";
        return qds::StoreLastError(QD_ERR_DECODE);
    }
    if (request.m_nCSeq == 0) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::OnGetTempAccount() : invalid transid. transid=" << request.m_nCSeq << ".";
        return qds::StoreLastError(QD_ERR_MSG_TYPE);
    }
    CQDGetTmpAccountRspMsg reply;
    reply.m_nMsgType = qds::msg::MsgCode(LocalType(), sender, qds::msg::kCategorySystem, 20);
    reply.m_nCSeq = request.m_nCSeq;
    reply.m_nStatus = 200;
    if (HasCallback()) {
        QD_EventRecord event{};
        event.tmpAccount.eventClass = QD_EVENT_TMP_ACCOUNT;
        event.tmpAccount.kind = QD_TMP_ACCOUNT_QUERY;
        event.tmpAccount.request = &request.m_content;
        event.tmpAccount.reply = &reply.m_content;
        if (NotifyApp(0, 0, &event) != 0) {
            QD_LOG(QD_LOG_INFO) << "CQDStack::OnGetTempAccount() : command refused.";
            reply.m_nStatus = 603;
        }
    }
    QDDataBlock* out = m_MsgBuf.GetBlock();
    if (out == nullptr) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::OnGetTempAccount() : out of memory.";
        return qds::StoreLastError(QD_ERR_NO_MEMORY);
    }
    int32_t length = reply.EncodeToBuffer(out->m_data, QDDataBlock::kBlockSize);
    if (length < 1 || length > static_cast<int32_t>(QDDataBlock::kBlockSize)) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::OnGetTempAccount() : packet encode error.";
        m_MsgBuf.FreeBlock(out);
        return qds::StoreLastError(QD_ERR_ENCODE);
    }
    out->m_nLength = static_cast<uint32_t>(length);
    static const ReplyTexts texts{
        "CQDStack::OnGetTempAccount() : socket select error. errno=",
        "CQDStack::OnGetTempAccount() : socket select error. errno=",
        {"CQDStack::OnGetTempAccount() : add to send lost.", "CQDStack::OnGetTempAccount() : add part to send lost."}};
    return SendReply(out, block, texts);
}
