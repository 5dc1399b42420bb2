#include "QDMultiCast.h"

#include <gtest/gtest.h>
#include <qds/QDApi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "base/QDThread.h"
#include "platform/QDNet.h"

namespace {

using qds::platform::Socket;

QD_MCastParam Param(const char* address, uint16_t port, const char* text, uint16_t number, int32_t period) {
    QD_MCastParam param{};
    std::strncpy(param.address, address, sizeof param.address);
    param.port = port;
    std::memcpy(param.text, text, std::min(std::strlen(text), sizeof param.text));
    param.number = number;
    param.period = period;
    return param;
}

// Bytes 0-31 hold the text and 32-63 the number, each padded with zeros.
std::vector<uint8_t> Announcement(const std::string& text, const std::string& number) {
    std::vector<uint8_t> bytes(64, 0);
    std::copy(text.begin(), text.end(), bytes.begin());
    std::copy(number.begin(), number.end(), bytes.begin() + 32);
    return bytes;
}

TEST(QDMultiCastDatagram, HoldsTheTextAndTheNumberInTheirFields) {
    struct Case {
        const char* text;
        uint16_t number;
        const char* expectedText;
        const char* expectedNumber;
    } cases[] = {
        {"lobby1", 7, "lobby1", "7"},
        {"", 65535, "", "65535"},
        {"", 0, "", "0"},
        // A text that fills its field has no NUL; nothing after it is read.
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 12, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "12"},
    };
    for (const Case& c : cases) {
        QD_MCastParam param = Param("239.255.0.1", 6000, c.text, c.number, 0);
        auto datagram = CQDMultiCastServ::BuildDatagram(param);
        EXPECT_EQ(std::vector<uint8_t>(datagram.begin(), datagram.end()),
                  Announcement(c.expectedText, c.expectedNumber))
            << c.text << " " << c.number;
    }
}

// A receiver on loopback with a port of its own.
struct Receiver {
    Socket socket{qds::platform::OpenUdpSocket()};
    uint16_t port = 0;
    Receiver() {
        qds::platform::SockAddr local{};
        EXPECT_TRUE(qds::platform::MakeSockAddr("127.0.0.1", 0, &local));
        EXPECT_TRUE(qds::platform::BindSocket(socket.Get(), local));
        EXPECT_TRUE(qds::platform::LocalAddress(socket.Get(), &local));
        port = qds::platform::PortOf(local);
    }
    // The next datagram, or an empty one when none comes within timeoutMs.
    std::vector<uint8_t> Next(int timeoutMs = 10000) {
        std::vector<uint8_t> data(256);
        if (qds::platform::WaitReadable(socket.Get(), timeoutMs) != 1) return {};
        long n = qds::platform::RecvFrom(socket.Get(), data.data(), data.size(), nullptr);
        data.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return data;
    }
};

} // namespace

// Paces the sending threads started while it lives: each step of a second
// ends when the test says so, not when the second is over.
class CQDMultiCastProbe {
public:
    CQDMultiCastProbe() { SetPaced(true); }
    ~CQDMultiCastProbe() { SetPaced(false); }
    CQDMultiCastProbe(const CQDMultiCastProbe&) = delete;
    CQDMultiCastProbe& operator=(const CQDMultiCastProbe&) = delete;

    // Waits up to 10 s until the last thread started has begun step n (the
    // first is 1), which it does once that step's datagram, if any, is sent.
    bool AtStep(uint64_t n) {
        CQDMultiCastServ::Sender& sender = Last();
        std::unique_lock<std::mutex> hold(sender.mutex);
        return sender.wake.wait_for(hold, std::chrono::seconds(10), [&] { return sender.steps >= n; });
    }
    // Ends the step under way.
    void EndStep() {
        CQDMultiCastServ::Sender& sender = Last();
        std::lock_guard<std::mutex> hold(sender.mutex);
        ++sender.released;
        sender.wake.notify_all();
    }

private:
    static void SetPaced(bool paced) {
        CQDMultiCastServ& service = CQDMultiCastServ::Instance();
        std::lock_guard<std::mutex> hold(service.m_mutex);
        service.m_paced = paced;
    }
    static CQDMultiCastServ::Sender& Last() {
        CQDMultiCastServ& service = CQDMultiCastServ::Instance();
        std::lock_guard<std::mutex> hold(service.m_mutex);
        return *service.m_threads.back().second;
    }
};

namespace {

class QDMultiCastService : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qds::platform::StartSockets(), 0); }
    void TearDown() override {
        QD_MCastServiceStop();
        qds::platform::StopSockets();
    }
};

TEST_F(QDMultiCastService, AnnouncesAtOnceAndAgainEverySecondWithPeriodZero) {
    Receiver receiver;
    QD_MCastParam param = Param("127.0.0.1", receiver.port, "door-7", 31, 0);
    EXPECT_EQ(QD_MCastParamSet(&param), 0u);
    EXPECT_EQ(QD_MCastParamSet(nullptr), 0u); // changes nothing
    // The thread says on standard output that it started, before it sends.
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(QD_MCastServiceStart(), 0u);

    const std::vector<uint8_t> expected = Announcement("door-7", "31");
    EXPECT_EQ(receiver.Next(), expected);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_search(
        printed,
        std::regex(R"(##<QD>,thread tid:\d+,\.\.\\src\\QDMultiCast,\d+,function:CQDMultiCastServ::MCastThread \n)")))
        << printed;
    EXPECT_EQ(receiver.Next(), expected);
}

// Period 4: a datagram every fifth second. A period set while the service
// runs counts from its next step on; the datagram stays as it began.
TEST_F(QDMultiCastService, PeriodFourSendsEveryFiveSecondsAndANewPeriodTakesEffectAtTheNextStep) {
    Receiver receiver;
    QD_MCastParam param = Param("127.0.0.1", receiver.port, "hall-2", 8, 4);
    QD_MCastParamSet(&param);
    CQDMultiCastProbe pace;
    ASSERT_EQ(QD_MCastServiceStart(), 0u);
    const std::vector<uint8_t> expected = Announcement("hall-2", "8");
    constexpr uint64_t kChangedIn = 8;
    const std::vector<uint64_t> sending = {1, 6, 9, 10, 11};
    std::string seen;
    for (uint64_t step = 1; step <= 11; ++step) {
        ASSERT_TRUE(pace.AtStep(step)) << step;
        const bool due = std::find(sending.begin(), sending.end(), step) != sending.end();
        const std::vector<uint8_t> datagram = receiver.Next(due ? 10000 : 0);
        if (!datagram.empty()) {
            seen += " " + std::to_string(step);
            EXPECT_EQ(datagram, expected) << step;
        }
        if (step == kChangedIn) {
            QD_MCastParam changed = Param("127.0.0.1", receiver.port, "other", 9, 0);
            QD_MCastParamSet(&changed);
        }
        pace.EndStep();
    }
    EXPECT_EQ(seen, " 1 6 9 10 11");
}

TEST_F(QDMultiCastService, OneStopEndsEverySendingThread) {
    Receiver receiver;
    QD_MCastParam param = Param("127.0.0.1", receiver.port, "x", 1, 100);
    QD_MCastParamSet(&param);
    int before = qds::RunningThreads();
    QD_MCastServiceStart();
    QD_MCastServiceStart();
    EXPECT_EQ(receiver.Next().size(), 64u);
    EXPECT_EQ(receiver.Next().size(), 64u);
    EXPECT_EQ(qds::RunningThreads(), before + 2);
    EXPECT_EQ(QD_MCastServiceStop(), 0u);
    // Stop joins the threads it ends: none of them is left running.
    EXPECT_EQ(qds::RunningThreads(), before);
    EXPECT_EQ(QD_MCastServiceStop(), 0u); // nothing running: still 0
}

} // namespace
