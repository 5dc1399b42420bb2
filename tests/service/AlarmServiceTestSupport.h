// A stack instance with one registered scripted device of a chosen role,
// short request time-outs, and a second registered device that tells when
// the receive thread has handled everything sent before it.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "base/QDTrace.h"
#include "stack/QDConnUser.h"
#include "stack/StackTestSupport.h"

namespace qds::stack::test {

constexpr const char* kXmlDecl = "<?xml version=\"1.0\" ?>";
constexpr uint8_t kLocalRole = 0x35; // the instance's own role: registrar

class RegisteredDevice : public RunningStack {
protected:
    explicit RegisteredDevice(uint8_t role) : m_role(role) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RunningStack::SetUp());
        // Keep-alives never interfere; requests time out quickly.
        QD_KeepAliveInfo settings{60000, 3, 300};
        ASSERT_EQ(stack.SetKeepAliveInfo(&settings), 0u);
        ASSERT_NO_FATAL_FAILURE(RegisterPeer(device, m_role, "dev-1", &connId, &token));
        ASSERT_NO_FATAL_FAILURE(RegisterPeer(probe, 0x34, "probe-1", &probeConnId, &probeToken));
        conn = stack.FindConnById(connId);
        ASSERT_NE(conn, nullptr);
    }

    // A message from the device, with its session token unless given one.
    void Send(uint32_t code, uint32_t cseq, const std::string& body, uint16_t status = 0) {
        device.SendTo(port, Message(code, cseq, token, status, body));
    }
    void SendWithToken(uint32_t code, uint32_t cseq, uint32_t withToken, const std::string& body) {
        device.SendTo(port, Message(code, cseq, withToken, 0, body));
    }

    // A message as the instance sends it to the device: its token in the
    // header.
    Bytes Expected(uint32_t code, uint32_t cseq, uint16_t status, const std::string& body) const {
        return Message(code, cseq, token, status, body);
    }

    // Returns once the receive thread has handled everything sent before:
    // the probe's keep-alive is answered after it. Its event is consumed;
    // no other event may be waiting.
    void ExpectNothingMore() {
        probe.SendTo(port, Message(0x34350203, 99, probeToken, 0, ""));
        ASSERT_TRUE(events.Wait(QD_EVENT_KEEPALIVE, nullptr));
        Bytes answer = probe.Receive();
        ASSERT_EQ(WordAt(answer, 8), 0x35340204u);
        EXPECT_EQ(events.Count(), 0u) << "an event was raised";
        EXPECT_TRUE(device.Receive(0).empty()) << "the device was answered";
    }

    // The host refuses every event of this class with 1 and accepts all
    // others.
    void RefuseClass(uint32_t eventClass) {
        events.SetAnswer([eventClass](QD_EventRecord& e) { return e.head.eventClass == eventClass ? 1u : 0u; });
    }

    ScriptedPeer device;
    ScriptedPeer probe;
    uint32_t connId = 0;
    uint32_t token = 0;
    uint32_t probeConnId = 0;
    uint32_t probeToken = 0;
    CQDConnUser* conn = nullptr;

private:
    uint8_t m_role;
};

} // namespace qds::stack::test
