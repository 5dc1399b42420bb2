// Feeds sequences of datagrams through reassembly, routing and the handlers
// of an instance that has registered peers. The instance is never started:
// its threads do not run, and every datagram is handed to the receive list
// and routed on the fuzzer's thread. Answers go out of a loopback socket to
// loopback addresses that nobody reads.
//
// Before each input the receive list is emptied and the three peers
// register again, so that an input finds them registered whatever the one
// before did. An input is
//   byte 0      the host's answer to every event but a register request
//   then records, each
//     byte 0    bits 0-1: the sender: the indoor unit "H1", the door
//               station "O1", the console "C1", or a stranger;
//               bit 2: bytes 24-27 get the sender's session token;
//               bit 3: bytes 10-11 (and the status where the pair depends
//               on it) name a pair of a class of the catalog;
//               bit 4: bytes 4-7 give the body's true length;
//               bit 5: bytes 8-9 name the sender's role and the registrar
//     byte 1    the class, by its position in the catalog (bit 3)
//     byte 2    which of the class's pairs (bit 3)
//     bytes 3-4 the datagram's length, big-endian, at most one block
//     the datagram
// A record cut short by the end of the input is sent as far as it goes.
// The host accepts the peers' registrations and refuses every other device.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/QDDataBlock.h"
#include "base/QDTrace.h"
#include "msg/QDMsgCatalog.h"
#include "msg/QDMsgTexts.h"
#include "platform/QDNet.h"
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

// Gives the instance a host and an answering socket without its threads.
class CQDStackProbe {
public:
    static void Prepare(CQDStack& stack, QD_EventCallback callback, qds::platform::SocketHandle socket) {
        stack.m_pfnCallback.store(callback);
        stack.m_sockListen.store(socket);
    }
    static void DropAllBlocks(CQDStack& stack) { stack.DropAllBlocks(); }
};

namespace {

namespace net = qds::platform;
using qds::msg::StatusMatch;

constexpr std::size_t kRecordHead = 5;
constexpr uint32_t kBlock = QDDataBlock::kBlockSize;

struct Peer {
    uint8_t role;
    const char* deviceId;
    const char* address;
    uint16_t port;
};
constexpr std::array<Peer, 4> kPeers{{
    {QD_ROLE_QDH, "H1", "127.0.0.2", 6001},
    {QD_ROLE_QDO, "O1", "127.0.0.3", 6002},
    {QD_ROLE_QDC, "C1", "127.0.0.4", 6003},
    {QD_ROLE_QDO, "X9", "127.0.0.5", 6004}, // never accepted
}};

uint32_t g_answer = 0;

bool IsPeerDevice(const char* deviceId) {
    for (std::size_t i = 0; i + 1 < kPeers.size(); ++i) {
        if (std::strncmp(deviceId, kPeers[i].deviceId, 20) == 0) return true;
    }
    return false;
}

uint32_t Host(uint32_t, uint32_t, uint32_t, QD_EventRecord* record, void*) {
    if (record->head.eventClass == QD_EVENT_REGISTER_REQUEST) {
        return IsPeerDevice(record->registerRequest.deviceId) ? static_cast<uint32_t>(QD_RESULT_OK)
                                                              : static_cast<uint32_t>(QD_RESULT_REFUSED);
    }
    return g_answer;
}

void PutU32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

struct Instance {
    CQDStack stack{1};
    net::Socket socket;
    std::array<net::SockAddr, kPeers.size()> senders{};
};

Instance& TheInstance() {
    // Made once and never released: no thread of it runs at exit.
    static Instance* instance = [] {
        // The log would fill the disk at this rate; lines are still built.
        CQDTrace::CloseAll();
        net::StartSockets();
        auto* made = new Instance;
        made->socket.Reset(net::OpenUdpSocket());
        net::SockAddr local{};
        net::MakeSockAddr("127.0.0.1", 0, &local);
        net::Bind(made->socket.Get(), local);
        net::SetNonBlocking(made->socket.Get());
        CQDStackProbe::Prepare(made->stack, &Host, made->socket.Get());
        for (std::size_t i = 0; i < kPeers.size(); ++i)
            net::MakeSockAddr(kPeers[i].address, kPeers[i].port, &made->senders[i]);
        return made;
    }();
    return *instance;
}

void Route(Instance& instance) {
    while (QDDataBlock* message = instance.stack.GetRecvData()) {
        instance.stack.DispatchDataBlock(message);
        instance.stack.m_MsgBuf.FreeBlock(message);
    }
}

void Feed(Instance& instance, std::size_t sender, const uint8_t* bytes, std::size_t length) {
    QDDataBlock* block = instance.stack.m_MsgBuf.GetBlock();
    if (block == nullptr) return;
    std::memcpy(block->m_data, bytes, length);
    block->m_nLength = static_cast<uint32_t>(length);
    block->m_sock = instance.socket.Get();
    block->m_peerAddr = instance.senders[sender];
    instance.stack.AddDataRecv(block);
    Route(instance);
}

// A peer's register request with a fresh cseq: a registered peer from the
// same address and MAC address replaces its registration.
void RegisterPeer(Instance& instance, std::size_t sender, uint32_t cseq) {
    const Peer& peer = kPeers[sender];
    const std::string body = std::string("<?xml version=\"1.0\" ?><qd_msg><header/><content><ua-type>") +
                             std::to_string(peer.role) + "</ua-type><device-id>" + peer.deviceId +
                             "</device-id><mac-address>00:11:22:33:44:5" + std::to_string(sender) +
                             "</mac-address></content></qd_msg>";
    uint8_t datagram[kBlock] = {};
    datagram[0] = 0xEE;
    datagram[3] = 0x28;
    PutU32(datagram + 4, static_cast<uint32_t>(body.size()));
    datagram[8] = peer.role;
    datagram[9] = QD_ROLE_QDS;
    datagram[10] = qds::msg::kCategoryRegister;
    datagram[11] = 1;
    PutU32(datagram + 20, cseq);
    std::memcpy(datagram + 32, body.data(), body.size());
    Feed(instance, sender, datagram, 32 + body.size());
}

uint32_t TokenOf(Instance& instance, std::size_t sender) {
    CQDConnUser* conn = instance.stack.FindConnByPeer(instance.socket.Get(), 0, instance.senders[sender]);
    return conn != nullptr ? conn->m_nSessionToken.load() : 0;
}

void Shape(Instance& instance, uint8_t flags, uint8_t classIndex, uint8_t pairIndex, uint8_t* datagram,
           std::size_t length) {
    const std::size_t sender = flags & 0x03;
    if (length < QDDataBlock::kHeaderSize) return;
    if ((flags & 0x04) != 0) PutU32(datagram + 24, TokenOf(instance, sender));
    if ((flags & 0x08) != 0) {
        const auto& catalog = qds::msg::AllMessageClasses();
        const auto& entry = catalog[classIndex % catalog.size()];
        const auto& pair = entry.codes[pairIndex % entry.codes.size()];
        datagram[10] = pair.category;
        datagram[11] = pair.code;
        const uint16_t status = static_cast<uint16_t>((datagram[28] << 8) | datagram[29]);
        if (pair.status == StatusMatch::kRinging ||
            (pair.status == StatusMatch::kNotRinging && status == qds::msg::kStatusRinging)) {
            const uint16_t chosen = pair.status == StatusMatch::kRinging ? qds::msg::kStatusRinging : 200;
            datagram[28] = static_cast<uint8_t>(chosen >> 8);
            datagram[29] = static_cast<uint8_t>(chosen);
        }
    }
    if ((flags & 0x10) != 0) PutU32(datagram + 4, static_cast<uint32_t>(length - QDDataBlock::kHeaderSize));
    if ((flags & 0x20) != 0) {
        datagram[8] = kPeers[sender].role;
        datagram[9] = QD_ROLE_QDS;
    }
}

uint32_t g_cseq = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Instance& instance = TheInstance();
    CQDStackProbe::DropAllBlocks(instance.stack);
    for (std::size_t i = 0; i + 1 < kPeers.size(); ++i)
        RegisterPeer(instance, i, ++g_cseq);
    if (size == 0) return 0;
    g_answer = data[0];

    std::size_t at = 1;
    while (at < size) {
        uint8_t head[kRecordHead] = {};
        const std::size_t headLength = std::min(kRecordHead, size - at);
        std::memcpy(head, data + at, headLength);
        at += headLength;
        const std::size_t wanted = std::min<std::size_t>((std::size_t{head[3]} << 8) | head[4], kBlock);
        const std::size_t length = std::min(wanted, size - at);
        uint8_t datagram[kBlock] = {};
        if (length != 0) std::memcpy(datagram, data + at, length);
        at += length;
        Shape(instance, head[0], head[1], head[2], datagram, length);
        Feed(instance, head[0] & 0x03, datagram, length);
    }
    return 0;
}
