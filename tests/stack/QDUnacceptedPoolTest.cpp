// The pool of objects that devices which were never accepted leave behind:
// its bound counts only those, so that a building full of accepted devices
// never hands a challenged device's object to a newcomer, and past the
// bound the oldest never-accepted object serves the next new device id.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "stack/ConnUserTestSupport.h"

namespace qds::stack::test {
namespace {

constexpr int kPool = static_cast<int>(CQDStack::kMaxUnacceptedConnections);

class UnacceptedPool : public ConnUserStack {
protected:
    // No device falls silent for long enough to be reported lost.
    void SetUp() override { Start(kUdp, 600000, 3, 5000); }

    uint32_t ConnIdOf(const char* deviceId) {
        CQDConnUser* conn = stack.FindConnByDeviceId(deviceId);
        return conn != nullptr ? conn->m_nConnId.load() : 0;
    }

    ScriptedPeer devices;
};

// The challenged device registers first, so that its object stands at the
// front of the queue, ahead of every accepted one.
TEST_F(UnacceptedPool, AChallengedDeviceAnswersUnderItsOwnIdThoughAcceptedOnesFillThePool) {
    std::atomic<int> challengedAsks{0};
    std::mutex lock;
    std::vector<uint32_t> challengedIds; // guarded by lock
    events.SetWatch([&](const SeenEvent& e) {
        if (e.record.head.eventClass != QD_EVENT_REGISTER_REQUEST) return;
        if (std::strcmp(e.record.registerRequest.deviceId, "C") != 0) return;
        std::lock_guard<std::mutex> hold(lock);
        challengedIds.push_back(e.connId);
    });
    events.SetAnswer([&](QD_EventRecord& e) -> uint32_t {
        if (e.head.eventClass != QD_EVENT_REGISTER_REQUEST) return 0;
        const char* id = e.registerRequest.deviceId;
        if (std::strcmp(id, "C") == 0) {
            if (challengedAsks++ > 0) return 0;
            std::strcpy(e.registerRequest.challenge, "S33D");
            return static_cast<uint32_t>(QD_RESULT_CHALLENGE);
        }
        return id[0] == 'A' ? 0u : static_cast<uint32_t>(QD_RESULT_REFUSED);
    });

    ScriptedPeer challenged;
    challenged.SendTo(port, DeviceRegisterRequest("C"));
    ASSERT_EQ(WordAt(challenged.Receive(), 28) >> 16, 808u);
    RegisterMany(devices, "A", kPool - 1, 200);
    ASSERT_FALSE(HasFatalFailure());
    devices.SendTo(port, DeviceRegisterRequest("N"));
    ASSERT_EQ(WordAt(devices.Receive(), 28) >> 16, 801u);

    challenged.SendTo(port, DeviceRegisterRequest("C", 2));
    ASSERT_EQ(WordAt(challenged.Receive(), 28) >> 16, 200u);
    std::lock_guard<std::mutex> hold(lock);
    ASSERT_EQ(challengedIds.size(), 2u);
    EXPECT_EQ(challengedIds[1], challengedIds[0]);
    EXPECT_EQ(stack.ConnectionCount(), static_cast<std::size_t>(kPool + 1));
}

// Refused devices fill the pool, with or without accepted ones ahead of
// them; those leave the queue as they reach its front and count for nothing
// on the way.
class UnacceptedPoolBeyondTheBound : public UnacceptedPool, public ::testing::WithParamInterface<int> {};

TEST_P(UnacceptedPoolBeyondTheBound, TheNextNewDeviceTakesTheOldestNeverAcceptedObject) {
    events.SetAnswer([](QD_EventRecord& e) -> uint32_t {
        if (e.head.eventClass != QD_EVENT_REGISTER_REQUEST) return 0;
        return e.registerRequest.deviceId[0] == 'A' ? 0u : static_cast<uint32_t>(QD_RESULT_REFUSED);
    });
    const std::size_t accepted = static_cast<std::size_t>(GetParam());
    RegisterMany(devices, "A", GetParam(), 200);
    ASSERT_FALSE(HasFatalFailure());
    RegisterMany(devices, "F", kPool, 801);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(stack.ConnectionCount(), accepted + kPool);
    const uint32_t oldest = ConnIdOf("F0");
    ASSERT_NE(oldest, 0u);

    devices.SendTo(port, DeviceRegisterRequest("G"));
    ASSERT_EQ(WordAt(devices.Receive(), 28) >> 16, 801u);
    EXPECT_EQ(stack.ConnectionCount(), accepted + kPool);
    EXPECT_EQ(ConnIdOf("F0"), 0u);
    EXPECT_EQ(stack.FindConnById(oldest), nullptr);
    EXPECT_NE(ConnIdOf("F1"), 0u);
    EXPECT_NE(ConnIdOf("G"), 0u);
    for (std::size_t i = 0; i < accepted; ++i)
        EXPECT_NE(ConnIdOf(("A" + std::to_string(i)).c_str()), 0u) << i;
}

INSTANTIATE_TEST_SUITE_P(AcceptedAhead, UnacceptedPoolBeyondTheBound, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& row) { return std::to_string(row.param); });

} // namespace
} // namespace qds::stack::test
