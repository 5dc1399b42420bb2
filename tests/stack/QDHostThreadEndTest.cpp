// A host's runtime may end a thread of the library while it runs the host's
// callback (an interpreter that exits ends its foreign threads so): the
// thread ends, and the host process goes on.
#include <gtest/gtest.h>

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

} // namespace
} // namespace qds::stack::test
