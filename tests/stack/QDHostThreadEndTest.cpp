// A host's runtime may end a thread of the library while it runs the host's
// callback (an interpreter that exits ends its foreign threads so): the
// thread ends, and the host process goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "base/QDThread.h"
#include "stack/ConnUserTestSupport.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace qds::stack::test {
namespace {

using HostThreadEnd = ConnUserStack;

TEST_F(HostThreadEnd, AThreadMadeToExitInTheCallbackEndsAndTheProcessGoesOn) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows ends a thread without unwinding it";
#else
    Start(kUdp, 60000, 3, 5000);
    const int before = qds::RunningThreads();
    events.SetAnswer([](QD_EventRecord& record) -> uint32_t {
        if (record.head.eventClass == QD_EVENT_REGISTER_REQUEST) pthread_exit(nullptr);
        return 0;
    });
    ScriptedPeer device;
    device.SendTo(port, DeviceRegisterRequest("A1"));
    ASSERT_TRUE(Eventually([&] { return qds::RunningThreads() == before - 1; }));
    EXPECT_EQ(stack.UnInitStack(), 0u);
    EXPECT_FALSE(stack.ThreadsAbandoned());
#endif
}

// A C++ host whose callback throws. A standard exception costs the message
// that raised the event, with its line, and the instance goes on; any other
// ends the thread that ran the callback, with its line, never the host, and
// the instance still stops.
TEST_F(HostThreadEnd, AnExceptionOutOfTheCallbackNeverReachesTheHost) {
    Start(kUdp, 60000, 3, 5000);
    const int before = qds::RunningThreads();
    std::atomic<int> asked{0};
    events.SetAnswer([&](QD_EventRecord& record) -> uint32_t {
        if (record.head.eventClass != QD_EVENT_REGISTER_REQUEST) return 0;
        if (++asked == 1) throw std::runtime_error("host failed");
        if (asked == 3) throw 7;
        return 0;
    });
    ScriptedPeer device;
    std::size_t mark = CurrentLogText().size();
    device.SendTo(port, DeviceRegisterRequest("A1"));
    EXPECT_TRUE(Eventually([&] {
        return LogHasInOrder("Error", {"CQDStack::RecvProcThread() : exception, message dropped. what=host failed."},
                             mark);
    }));
    device.SendTo(port, DeviceRegisterRequest("A1", 2));
    Bytes reply = device.Receive();
    ASSERT_GE(reply.size(), 32u);
    EXPECT_EQ(WordAt(reply, 20), 2u);
    EXPECT_EQ(reply[29], 200);
    EXPECT_EQ(qds::RunningThreads(), before);

    mark = CurrentLogText().size();
    device.SendTo(port, DeviceRegisterRequest("A2", 3));
    ASSERT_TRUE(Eventually([&] { return qds::RunningThreads() == before - 1; }));
    EXPECT_TRUE(LogHasInOrder("Error", {"QDThread : thread body failed, thread ended."}, mark));
    EXPECT_EQ(stack.UnInitStack(), 0u);
    EXPECT_FALSE(stack.ThreadsAbandoned());
}

} // namespace
} // namespace qds::stack::test
