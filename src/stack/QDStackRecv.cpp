#include <chrono>
#include <cstring>
#include <exception>
#include <new>

#include "base/QDTrace.h"
#include "msg/QDMsgRegister.h"
#include "msg/QDMsgTexts.h"
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

namespace net = qds::platform;

namespace {

constexpr int kWaitMs = 50;

} // namespace

// ---- Thread -----------------------------------------------------------------------------------

void CQDStack::RecvProcThread() {
    QD_LOG(QD_LOG_INFO) << "CQDStack::RecvProcThread() data recv thread starting."
                        << "CQDStack::RecvProcThread";
    QD_ANNOUNCE_THREAD("CQDStack::RecvProcThread");
    for (;;) {
        bool data = false;
        bool stop = false;
        {
            std::unique_lock<std::mutex> hold(m_eventLock);
            m_eventWake.wait_for(hold, std::chrono::milliseconds(kWaitMs),
                                 [this] { return m_bEventData || m_bEventStop; });
            data = m_bEventData;
            stop = m_bEventStop;
        }
        // A shortage costs the message (or the timer run) it met: that one
        // is dropped, and the loop goes on. So does an exception out of the
        // host's callback, which this thread runs.
        try {
            m_TimerQueue.Expire();
            if (stop) return;
            AgeIncomplete();
            if (data) RouteReady();
        } catch (const std::bad_alloc&) {
            QD_LOG(QD_LOG_ERROR) << "CQDStack::RecvProcThread() : out of memory, message dropped.";
        } catch (const std::exception& failure) {
            QD_LOG(QD_LOG_ERROR) << "CQDStack::RecvProcThread() : exception, message dropped. what=" << failure.what()
                                 << ".";
        }
    }
}

// A few messages per wake-up: the timers run again between every few, so
// that a flood of messages delays no time-out.
void CQDStack::RouteReady() {
    for (int i = 0; i < kMessagesPerWake; ++i) {
        qds::BlockChain message(m_MsgBuf, GetRecvData());
        if (!message) return;
        DispatchDataBlock(message.Get());
    }
}

// ---- Routing ------------------------------------------------------------------------------------

uint32_t CQDStack::DispatchDataBlock(QDDataBlock* block) {
    if (block == nullptr) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::DispatchDataBlock() : invalid parameter.";
        return QD_ERR_INVALID_PARAM;
    }
    if (block->m_nLength < 32) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::DispatchDataBlock() : msg length too short,len=" << block->m_nLength << ".";
        return 0xFFFFFFFFu;
    }
    if (!block->m_bCloseMarker) {
        const uint8_t category = block->m_data[10];
        const uint8_t code = block->m_data[11];
        if (category == qds::msg::kCategorySystem && code == 3) return OnNTPQuery(block);
        if (category == qds::msg::kCategorySystem && code == 19) return OnGetTempAccount(block);
        if (category == qds::msg::kCategoryRegister && code == 1) return RouteRegister(block);
    }
    return RouteToConnection(block);
}

uint32_t CQDStack::RouteRegister(QDDataBlock* block) {
    // Only the first block is read: a register request fits one.
    CQDRegReqMsg request;
    if (request.DecodeFromBuffer(block->m_data, block->m_nLength) != 0 || request.IsDamaged()) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::DispatchDataBlock() : register request msg,decode msg failed.";
        return 0xFFFFFFFFu;
    }
    const qds::msg::QDRegReqContent& content = request.m_content;
    const std::string senderIp = net::AddressText(block->m_peerAddr);
    const uint16_t senderPort = net::PortOf(block->m_peerAddr);
    // Over datagrams devices register on the listening port. Any other
    // socket is one a registration of this instance opened and holds
    // alone: a connection made on it would send from it and, when reset,
    // close it under that registration.
    if (!IsTcp() && block->m_sock != ListenSocket()) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::DispatchDataBlock() : register request on a registration's own port "
                                "dropped. deviceid="
                             << content.deviceId << " ip=" << senderIp << " port=" << static_cast<unsigned>(senderPort)
                             << ".";
        return 0xFFFFFFFFu;
    }

    // Under the id of a peer this instance registers to, a device is
    // another device: its request never touches that registration.
    CQDConnUser* conn = FindDeviceRegistration(content.deviceId);
    // A stream of the connection's own that the device no longer uses is
    // let go; the one it uses stays open through the reset.
    auto reset = [conn, block] {
        if (conn->m_sock.load() != block->m_sock || conn->m_nStream.load() != block->m_nStream) {
            conn->CloseOwnSocket();
        }
        conn->Init();
    };
    if (conn == nullptr) {
        conn = AddServerConnection();
        if (conn == nullptr) {
            QD_LOG(QD_LOG_ERROR) << "CQDStack::DispatchDataBlock() : out of memory.";
            return QD_ERR_NO_MEMORY;
        }
        QD_LOG(QD_LOG_INFO) << "CQDStack::DispatchDataBlock() : first register,deviceid=" << content.deviceId << ".";
    } else if (conn->m_nStatus.load() == CQDConnUser::kRegistered) {
        const std::string ip = conn->PeerIP();
        const std::string mac = conn->PeerMac();
        const unsigned port = conn->m_nPeerPort.load();
        if (ip == senderIp && content.macAddress[0] != '\0' && mac == content.macAddress) {
            QD_LOG(QD_LOG_ERROR) << "[QDS]CQDStack::DispatchDataBlock() : connected device reregister,and ip&mac "
                                    "same,disconnect current connection. deviceid="
                                 << content.deviceId << " ipaddr=" << ip << " port=" << port << " mac addr=" << mac
                                 << ".";
            QD_EventRecord event{};
            event.connection.eventClass = QD_EVENT_CONNECTION;
            event.connection.kind = QD_CONNECTION_REPLACED;
            NotifyApp(conn->m_nConnId.load(), 0, &event);
            reset();
        } else {
            QD_LOG(QD_LOG_ERROR) << "[QDS]CQDStack::DispatchDataBlock() : connected device reregister,but ip or mac "
                                    "not same,refuse. deviceid="
                                 << content.deviceId << "current: ipaddr=" << ip << " port=" << port
                                 << " mac addr=" << mac << " to: ipaddr=" << senderIp
                                 << " port=" << static_cast<unsigned>(senderPort) << " mac addr=" << content.macAddress
                                 << ".";
            return 0xFFFFFFFEu;
        }
    } else {
        reset();
        const CQDConnUser::PeerTexts peer = conn->PeerTextsNow();
        QD_LOG(QD_LOG_INFO) << "CQDStack::DispatchDataBlock() : reregister. deviceid=" << content.deviceId
                            << " ipaddr=" << peer.ip << " port=" << static_cast<unsigned>(conn->m_nPeerPort.load())
                            << " mac addr=" << peer.mac << ".";
    }

    // The sender becomes the connection's peer. A stream whose peer has
    // gone since is closed already: its number may belong to another socket.
    if (IsTcp() && !AdoptSocket(block->m_sock, block->m_nStream)) {
        QD_LOG(QD_LOG_ERROR) << "CQDStack::DispatchDataBlock() : register request of a closed connection dropped. ip="
                             << senderIp << " port=" << static_cast<unsigned>(senderPort) << ".";
        return 0xFFFFFFFFu;
    }
    // From here on, however the request ends without a registration (its
    // whole message damaged, its answer or its timer failed, the host
    // refused, memory ran out), the stream goes back where the bound on
    // streams that no registration holds applies. The socket is the
    // connection's before anything can fail, so that it is given back.
    auto giveBack = [conn] {
        if (conn->m_nStatus.load() != CQDConnUser::kRegistered) conn->ReturnAcceptedSocket();
    };
    int32_t result = 0;
    try {
        conn->SetSocket(block->m_sock, block->m_nStream);
        conn->SetPeer(senderIp.c_str(), senderPort, block->m_peerAddr);
        conn->m_ucPeerType.store(block->m_data[8]);
        result = conn->ProcessMsg(block);
    } catch (...) {
        giveBack();
        throw;
    }
    giveBack();
    return static_cast<uint32_t>(result);
}

uint32_t CQDStack::RouteToConnection(QDDataBlock* block) {
    CQDConnUser* conn = FindConnByPeer(block->m_sock, block->m_nStream, block->m_peerAddr);
    if (conn == nullptr) {
        uint32_t code = (uint32_t{block->m_data[8]} << 24) | (uint32_t{block->m_data[9]} << 16) |
                        (uint32_t{block->m_data[10]} << 8) | uint32_t{block->m_data[11]};
        QD_LOG(QD_LOG_ERROR) << "CQDStack::DispatchDataBlock() : cannot find connection. msg=" << code
                             << " ip=" << net::AddressText(block->m_peerAddr)
                             << "port=" << static_cast<unsigned>(net::PortOf(block->m_peerAddr)) << ".";
        return 0xFFFFFFFFu;
    }
    if (block->m_bCloseMarker) {
        // Every connection on the stream hears of it (a stream may carry
        // more than one registration); each lets go of it, and so leaves
        // the key, and the last closes it.
        for (std::size_t n = ConnectionCount(); conn != nullptr && n > 0; --n) {
            const CQDConnUser::PeerTexts peer = conn->PeerTextsNow();
            QD_LOG(QD_LOG_INFO) << "CQDStack::DispatchDataBlock() : disconnect. deviceid=" << peer.deviceId
                                << " ipaddr=" << peer.ip << " port=" << static_cast<unsigned>(conn->m_nPeerPort.load())
                                << " mac addr=" << peer.mac << ".";
            conn->OnDisConnect();
            conn = FindConnByPeer(block->m_sock, block->m_nStream, block->m_peerAddr);
        }
        return 0;
    }
    if (block->m_data[10] == qds::msg::kCategoryCall) {
        // Call signalling passes between the devices through the relay; a
        // body that does not decode is passed on to no one.
        std::unique_ptr<CQDMsg> call;
        if (!DecodeMsgEx(block->m_data[11], block, &call)) {
            const uint32_t code = (uint32_t{block->m_data[8]} << 24) | (uint32_t{block->m_data[9]} << 16) |
                                  (uint32_t{block->m_data[10]} << 8) | uint32_t{block->m_data[11]};
            QD_LOG(QD_LOG_ERROR) << "CQDStack::DispatchDataBlock() : decode call msg failed. msg=" << code
                                 << " ip=" << net::AddressText(block->m_peerAddr)
                                 << "port=" << static_cast<unsigned>(net::PortOf(block->m_peerAddr)) << ".";
            return 0xFFFFFFFFu;
        }
        TransferCallMsg(call.get(), conn);
        return 0;
    }
    conn->ProcessMsg(block);
    return 0;
}
