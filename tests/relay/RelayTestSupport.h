// Three registered scripted devices around a running instance, and the
// bodies they exchange, written as devices write them: an indoor unit H1, a
// door station O1 and a console C1.
#pragma once

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "stack/QDConnUser.h"
#include "stack/StackTestSupport.h"

namespace qds::relay::test {

using namespace qds::stack::test;

constexpr uint8_t kQdh = 0x33;
constexpr uint8_t kQdo = 0x34;
constexpr uint8_t kQds = 0x35;
constexpr uint8_t kQdc = 0x36;

constexpr const char* kDecl = "<?xml version=\"1.0\" ?>";

constexpr uint32_t Code(uint8_t sender, uint8_t receiver, uint8_t category, uint8_t code) {
    return uint32_t{sender} << 24 | uint32_t{receiver} << 16 | uint32_t{category} << 8 | code;
}

// The display name every device of these tests gives itself.
inline std::string DisplayName(const std::string& deviceId) {
    return "Unit " + deviceId;
}

// One party of the long header, as every device writes it.
inline std::string Party(const char* element, const char* deviceId, uint8_t role) {
    return std::string("<") + element + "><display-name>" + DisplayName(deviceId) + "</display-name><device-id>" +
           deviceId + "</device-id><end-type>" + std::to_string(role) + "</end-type></" + element + ">";
}

// The header element's children: method, action, call-id, cseq, parties.
inline std::string Header(const char* method, const std::string& action, uint32_t cseq, const std::string& parties,
                          const char* callId = nullptr) {
    return std::string("<method>") + method + "</method><action>" + action + "</action>" +
           (callId != nullptr ? std::string("<call-id>") + callId + "</call-id>" : std::string()) + "<cseq>" +
           std::to_string(cseq) + "</cseq>" + parties;
}

// A whole body: declaration, "qd_msg", the header, then what follows it.
inline std::string Doc(const std::string& header, const std::string& rest = "") {
    return std::string(kDecl) + "<qd_msg><header>" + header + "</header>" + rest + "</qd_msg>";
}

// The ret content of an answer.
inline std::string Ret(uint16_t status, const char* text = nullptr) {
    return "<content><ret-code>" + std::to_string(status) + "</ret-code>" +
           (text != nullptr ? std::string("<ret-description>") + text + "</ret-description>" : std::string()) +
           "</content>";
}

// A message's bytes with another session token, as the instance sends it on.
inline Bytes WithToken(Bytes bytes, uint32_t token) {
    for (int i = 0; i < 4; ++i)
        bytes[24 + i] = static_cast<uint8_t>(token >> (24 - 8 * i));
    return bytes;
}

// A message with a call-id pair: header bytes 12-15 and 16-19.
inline Bytes WithCallId(Bytes bytes, uint32_t first, uint32_t second) {
    for (int i = 0; i < 4; ++i) {
        bytes[12 + i] = static_cast<uint8_t>(first >> (24 - 8 * i));
        bytes[16 + i] = static_cast<uint8_t>(second >> (24 - 8 * i));
    }
    return bytes;
}

// A message of several blocks as a device sends it: 1368 body bytes a
// block, each block numbered from 1 at byte 31 and counted at byte 30.
inline std::vector<Bytes> Blocks(uint32_t code, uint32_t cseq, uint32_t token, uint16_t status,
                                 const std::string& body) {
    std::vector<Bytes> blocks;
    const std::size_t count = (body.size() + 1367) / 1368;
    for (std::size_t i = 0; i < count; ++i) {
        Bytes block = Message(code, cseq, token, status, body.substr(i * 1368, 1368));
        block[30] = static_cast<uint8_t>(count);
        block[31] = static_cast<uint8_t>(i + 1);
        blocks.push_back(block);
    }
    return blocks;
}

// A message that the relay passes on, as its device writes it; where a
// test reads the answer, its event kind and the answer's action (its code is
// the next).
struct RelayedKind {
    const char* name;
    uint8_t category;
    uint8_t code;
    const char* method;
    const char* action;
    std::string content;
    uint32_t eventClass;
    uint32_t eventKind = 0;
    const char* answerAction = nullptr;
};

struct Device {
    std::unique_ptr<ScriptedPeer> peer;
    uint8_t role = 0;
    std::string id;
    uint32_t connId = 0;
    uint32_t token = 0;
};

class RelayStack : public RunningStack {
protected:
    void SetUp() override {
        RunningStack::SetUp();
        // No device falls silent for long enough to be reported lost.
        const QD_KeepAliveInfo timing{60000, 3, 5000};
        ASSERT_EQ(stack.SetKeepAliveInfo(&timing), 0u);
        logFile = CQDTrace::Instance()->CurrentFileName();
        logStart = ReadLog().size();
        events.SetWatch([this](const SeenEvent& seen) { CheckNames(seen.record); });
        Register(qdh, kQdh, "H1");
        Register(qdo, kQdo, "O1");
        Register(qdc, kQdc, "C1");
    }

    void TearDown() override {
        for (Device* device : {&qdh, &qdo, &qdc})
            device->peer.reset();
        RunningStack::TearDown();
        std::lock_guard<std::mutex> hold(namesLock);
        for (const std::string& miss : misnamed)
            ADD_FAILURE() << miss;
    }

    // Every relayed message shows the host both parties as their messages
    // name them, display names included: checked on each event as it
    // arrives, whether or not the test reads it.
    void CheckNames(const QD_EventRecord& record) {
        static constexpr uint32_t kRelayClasses[] = {
            QD_EVENT_UNLOCK,   QD_EVENT_NOTICE,       QD_EVENT_MONITOR, QD_EVENT_AUTHORITY,
            QD_EVENT_PASSWORD, QD_EVENT_GRANT_CONFIG, QD_EVENT_INFO,    QD_EVENT_DEV_CONFIG,
        };
        if (std::find(std::begin(kRelayClasses), std::end(kRelayClasses), record.head.eventClass) ==
            std::end(kRelayClasses)) {
            return;
        }
        for (const QD_EventAgent* party : {&record.relay.from, &record.relay.to}) {
            const std::string id(party->deviceId, strnlen(party->deviceId, sizeof party->deviceId));
            const std::string name(party->displayName, strnlen(party->displayName, sizeof party->displayName));
            if (name == DisplayName(id)) continue;
            std::lock_guard<std::mutex> hold(namesLock);
            misnamed.push_back("event " + std::to_string(record.head.eventClass) + "/" +
                               std::to_string(record.head.kind) + ": party " + id + " shown as \"" + name + "\"");
        }
    }

    // A receive buffer of receiveBytes (the system's default for 0) makes
    // a device that is slow to read.
    void Register(Device& device, uint8_t role, const char* id, int receiveBytes = 0) {
        device.peer = std::make_unique<ScriptedPeer>(transport, receiveBytes);
        device.role = role;
        device.id = id;
        RegisterPeer(*device.peer, role, id, &device.connId, &device.token);
    }

    void Send(Device& from, const Bytes& datagram) { from.peer->SendTo(port, datagram); }
    Bytes Next(Device& at) { return at.peer->Receive(); }
    CQDConnUser& Conn(const Device& device) { return *stack.FindConnById(device.connId); }

    // Everything sent before has been handled once this returns: a door
    // unlock from C1 reaches the host and `to` (which must be registered) as
    // the first of their kind since. Nothing else reached the host.
    void Settle(Device& to) {
        const std::string body =
            Doc(Header("Control", std::string("qdc to ") + (to.role == kQdh ? "qdh" : "qdo") + " unlock request", 999,
                       Party("from", "C1", kQdc) + Party("to", to.id.c_str(), to.role)));
        const Bytes probe = Message(Code(kQdc, to.role, 3, 1), 999, qdc.token, 0, body);
        Send(qdc, probe);
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_UNLOCK, &seen));
        EXPECT_EQ(seen.connId, qdc.connId) << "an unlock before the probe reached the host";
        EXPECT_EQ(events.Count(), 0u) << "another event before the probe";
        EXPECT_EQ(Next(to), WithToken(probe, to.token)) << "something reached " << to.id << " before the probe";
        EXPECT_EQ(WordAt(Next(qdc), 20), 999u);
    }

    // Once Settle has returned: whether anything reached the device.
    bool Silent(Device& device) { return device.peer->Receive(100).empty(); }

    // Whether an Error line ending in `text` was written since the last one
    // found.
    bool Logged(const std::string& text) {
        std::istringstream lines(ReadLog().substr(logStart));
        std::string line;
        std::size_t offset = logStart;
        while (std::getline(lines, line)) {
            offset += line.size() + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const bool error = line.find("] Error:") != std::string::npos;
            if (error && line.size() >= text.size() &&
                line.compare(line.size() - text.size(), text.size(), text) == 0) {
                logStart = offset;
                return true;
            }
        }
        return false;
    }

    std::string ReadLog() const {
        std::ifstream in(logFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    Device qdh;
    Device qdo;
    Device qdc;
    std::string logFile;
    std::size_t logStart = 0;
    std::mutex namesLock;
    std::vector<std::string> misnamed;
};

// The same devices over the transport of the test's parameter.
class RelayStackOver : public RelayStack, public ::testing::WithParamInterface<uint32_t> {
protected:
    RelayStackOver() { transport = GetParam(); }
};

} // namespace qds::relay::test
