// The session tokens a registrar gives its devices: unpredictable, never 0,
// held by one live connection at a time; and a registration that the
// random source cannot serve is refused, not given a guessable token.
#include <qds/QDApi.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "stack/QDConnUser.h"
#include "stack/StackProbe.h"
#include "stack/StackTestSupport.h"

namespace qds::stack::test {
namespace {

// The words a scripted source gives, in order; it fails once they run out.
std::mutex g_scriptLock;
std::deque<uint32_t> g_script;

void Script(std::initializer_list<uint32_t> words) {
    std::lock_guard<std::mutex> hold(g_scriptLock);
    g_script.assign(words);
}

std::size_t ScriptLeft() {
    std::lock_guard<std::mutex> hold(g_scriptLock);
    return g_script.size();
}

bool ScriptedSource(void* out, std::size_t size) {
    std::lock_guard<std::mutex> hold(g_scriptLock);
    if (g_script.empty() || size != sizeof(uint32_t)) return false;
    std::memcpy(out, &g_script.front(), size);
    g_script.pop_front();
    return true;
}

bool FailingSource(void*, std::size_t) {
    return false;
}

Bytes RegisterRequest(const std::string& deviceId) {
    return Message(0x34350201, 1, 0, 0,
                   "<?xml version=\"1.0\" ?><qd_msg><header/><content><ua-type>52</ua-type><device-id>" + deviceId +
                       "</device-id><mac-address>00:11:22:33:44:55</mac-address></content></qd_msg>");
}

Bytes Refusal(uint32_t token) {
    return Message(0x35340202, 1, token, 801,
                   "<?xml version=\"1.0\" ?><qd_msg><header><method>Register</method><action>qds to qdo register "
                   "response</action><cseq>1</cseq></header><content><ret-code>801</ret-code></content></qd_msg>");
}

class SessionTokens : public RunningStack {
protected:
    void SetUp() override {
        RunningStack::SetUp();
        // No device falls silent for long enough to be reported lost.
        const QD_KeepAliveInfo timing{600000, 3, 5000};
        ASSERT_EQ(stack.SetKeepAliveInfo(&timing), 0u);
    }

    // Registers the device, the host accepting; its token.
    uint32_t Accepted(const std::string& deviceId) {
        uint32_t connId = 0;
        uint32_t token = 0;
        RegisterPeer(device, 0x34, deviceId.c_str(), &connId, &token);
        const CQDConnUser* conn = stack.FindConnById(connId);
        EXPECT_EQ(conn != nullptr ? conn->m_nSessionToken.load() : 0u, token);
        return token;
    }

    // This instance registers to a registrar of its own, which gives it the
    // token; the connection's id.
    uint32_t RegisteredTo(ScriptedPeer& registrar, uint32_t token) {
        const QD_RegisterInfo info = RegistrarToRegistrar(registrar.Port());
        uint32_t connId = 0;
        EXPECT_EQ(stack.Register(&connId, &info), 0u);
        const Bytes request = registrar.Receive();
        registrar.SendTo(registrar.FromPort(),
                         Message(0x35350202, WordAt(request, 20), token, 200,
                                 "<?xml version=\"1.0\" ?><qd_msg><header/><content><ret-code>200</ret-code>"
                                 "</content></qd_msg>"));
        SeenEvent result{};
        EXPECT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &result));
        EXPECT_EQ(result.record.registerResult.result, QD_RESULT_OK);
        return connId;
    }

    ScriptedPeer device;
};

TEST_F(SessionTokens, AThousandRegistrationsHoldAThousandDistinctTokensWithoutAStep) {
    constexpr int kDevices = 1000;
    std::vector<uint32_t> tokens;
    for (int i = 0; i < kDevices; ++i) {
        tokens.push_back(Accepted("T" + std::to_string(i)));
        if (HasFatalFailure()) return;
    }
    ASSERT_EQ(stack.ConnectionCount(), static_cast<std::size_t>(kDevices));

    EXPECT_EQ(std::count(tokens.begin(), tokens.end(), 0u), 0);
    EXPECT_EQ(std::set<uint32_t>(tokens.begin(), tokens.end()).size(), tokens.size());
    // A counter, of whatever step, repeats its step; random words almost
    // never repeat a difference.
    std::set<uint32_t> steps;
    for (std::size_t i = 1; i < tokens.size(); ++i)
        steps.insert(tokens[i] - tokens[i - 1]);
    EXPECT_GE(steps.size(), tokens.size() - 10);
    // Every bit of the word is drawn: each one is set in some tokens and
    // clear in others.
    std::bitset<32> someSet;
    std::bitset<32> someClear;
    for (uint32_t token : tokens) {
        someSet |= token;
        someClear |= ~token;
    }
    EXPECT_TRUE(someSet.all()) << someSet;
    EXPECT_TRUE(someClear.all()) << someClear;
}

TEST_F(SessionTokens, ZeroAndATokenInUseAreDrawnAgain) {
    CQDStackProbe::SetRandomSource(stack, &ScriptedSource);
    Script({0x5EED0001u, 0u, 0x5EED0001u, 0x5EED0002u});
    EXPECT_EQ(Accepted("A1"), 0x5EED0001u);
    EXPECT_EQ(Accepted("A2"), 0x5EED0002u);
    EXPECT_EQ(ScriptLeft(), 0u);
}

// The registrar's word is as much in use as a device's: were it given to a
// device too, one of them could speak for the other to this instance.
TEST_F(SessionTokens, TheTokenThisInstanceHoldsFromItsRegistrarIsDrawnAgain) {
    ScriptedPeer registrar;
    RegisteredTo(registrar, 0x5EED0001u);
    CQDStackProbe::SetRandomSource(stack, &ScriptedSource);
    Script({0x5EED0001u, 0x5EED0002u});
    EXPECT_EQ(Accepted("A1"), 0x5EED0002u);
    EXPECT_EQ(ScriptLeft(), 0u);
}

// Once its connection is reset a token is free: the next device may be
// given the same word.
TEST_F(SessionTokens, ATokenFreedByAResetIsGivenAgain) {
    CQDStackProbe::SetRandomSource(stack, &ScriptedSource);
    ScriptedPeer registrar;
    const struct {
        const char* name;
        uint32_t token;
        std::function<void(uint32_t)> holdAndFree;
    } cases[] = {
        {"the host refuses the device", 0x5EED0001u,
         [&](uint32_t token) {
             events.SetAnswer([](QD_EventRecord& e) {
                 return e.head.eventClass == QD_EVENT_REGISTER_REQUEST ? static_cast<uint32_t>(QD_RESULT_REFUSED) : 0u;
             });
             Script({token});
             device.SendTo(port, RegisterRequest("F1"));
             // Refused peers are told the token they would have had.
             EXPECT_EQ(device.Receive(), Refusal(token));
             EXPECT_TRUE(events.Wait(QD_EVENT_REGISTER_REQUEST, nullptr));
             events.SetAnswer(nullptr);
             CQDConnUser* conn = stack.FindConnByDeviceId("F1");
             ASSERT_NE(conn, nullptr);
             EXPECT_TRUE(Eventually([&] { return conn->m_nSessionToken.load() == 0; }));
         }},
        {"the device unregisters", 0x5EED0002u,
         [&](uint32_t token) {
             // From an address of its own, which finds its connection.
             ScriptedPeer leaving;
             uint32_t connId = 0;
             uint32_t given = 0;
             Script({token});
             RegisterPeer(leaving, 0x34, "F2", &connId, &given);
             ASSERT_EQ(given, token);
             leaving.SendTo(port, Message(0x34350205, 2, token, 0, ""));
             const Bytes reply = leaving.Receive();
             EXPECT_EQ(WordAt(reply, 8), 0x35340206u);
             EXPECT_EQ(WordAt(reply, 28) >> 16, 200u);
             CQDConnUser* conn = stack.FindConnById(connId);
             ASSERT_NE(conn, nullptr);
             EXPECT_TRUE(Eventually([&] { return conn->m_nSessionToken.load() == 0; }));
         }},
        {"this instance lets go of its own registration", 0x5EED0003u,
         [&](uint32_t token) { EXPECT_EQ(stack.ReleaseRegister(RegisteredTo(registrar, token)), 0u); }},
    };
    int next = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.holdAndFree(c.token);
        if (HasFatalFailure()) return;
        Script({c.token});
        EXPECT_EQ(Accepted("N" + std::to_string(++next)), c.token);
        if (HasFatalFailure()) return;
        EXPECT_EQ(ScriptLeft(), 0u);
    }
}

// Refused as a host refuses, with status 801 and no token, before the host
// is asked; the connection stays idle. Once the source serves again the
// same device registers.
TEST_F(SessionTokens, ARegistrationTheSourceCannotServeIsRefused) {
    CQDStackProbe::SetRandomSource(stack, &ScriptedSource);
    Script({0x5EED0001u});
    ASSERT_EQ(Accepted("A1"), 0x5EED0001u);
    const struct {
        const char* name;
        bool (*source)(void*, std::size_t);
        std::initializer_list<uint32_t> words;
    } cases[] = {
        {"the source fails", &FailingSource, {}},
        {"it gives only the token in use",
         &ScriptedSource,
         {0x5EED0001u, 0x5EED0001u, 0x5EED0001u, 0x5EED0001u, 0x5EED0001u, 0x5EED0001u, 0x5EED0001u, 0x5EED0001u}},
        {"it gives only 0", &ScriptedSource, {0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}},
    };
    const std::string identity =
        "deviceid=D9 ip=127.0.0.1 port=" + std::to_string(device.Port()) + " mac=00:11:22:33:44:55.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQDStackProbe::SetRandomSource(stack, c.source);
        Script(c.words);
        const std::size_t mark = CurrentLogText().size();
        device.SendTo(port, RegisterRequest("D9"));
        EXPECT_EQ(device.Receive(), Refusal(0));
        // The host would have been asked before the reply went out.
        EXPECT_EQ(events.Count(), 0u);
        EXPECT_EQ(ScriptLeft(), 0u);
        CQDConnUser* conn = stack.FindConnByDeviceId("D9");
        ASSERT_NE(conn, nullptr);
        const std::string refused = "CQDConnUser::OnRegisterReq() : register refused,reqseq:1code:801. " + identity;
        EXPECT_TRUE(Eventually([&] { return static_cast<bool>(LogHasInOrder("Info", {refused}, mark)); }));
        EXPECT_TRUE(LogHasInOrder("Error", {"CQDConnUser::OnRegisterReq() : no session token. " + identity}, mark));
        EXPECT_TRUE(Eventually(
            [&] { return conn->m_nStatus.load() == CQDConnUser::kIdle && conn->m_nSessionToken.load() == 0; }));
    }

    CQDStackProbe::SetRandomSource(stack, &ScriptedSource);
    Script({0x5EED0009u});
    EXPECT_EQ(Accepted("D9"), 0x5EED0009u);
}

} // namespace
} // namespace qds::stack::test
