// Allocation failure through the exported interface and on the library's
// threads: a call gives 0 or QD_ERR_NO_MEMORY and leaves nothing half-made;
// a thread that cannot allocate drops what it was handling and goes on.
//
// The test binary replaces the global operator new. It fails only while
// armed: on the calling thread at the k-th allocation, or on every thread
// but the test's own, so that the test's own bookkeeping never fails.
#include <gtest/gtest.h>
#include <qds/QDApi.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "QDGeneral.h"
#include "stack/QDStack.h"
#include "stack/StackTestSupport.h"

namespace {

thread_local long t_failAt = 0;     // > 0: the allocation that fails, counted down on this thread
thread_local bool t_spared = false; // never failed by the other-threads mode
std::atomic<bool> g_failOthers{false};
std::atomic<long> g_failed{0};

bool FailThisOne() {
    if (t_failAt > 0) {
        if (--t_failAt != 0) return false;
        g_failed.fetch_add(1);
        return true;
    }
    if (g_failOthers.load(std::memory_order_relaxed) && !t_spared) {
        g_failed.fetch_add(1);
        return true;
    }
    return false;
}

void* Allocate(std::size_t size) {
    if (FailThisOne()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

// Out of line, so that an optimiser that inlines a delete into a
// new-expression does not take the pair for a mismatch.
[[gnu::noinline]] void Release(void* p) {
    std::free(p);
}

} // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Release(p);
}

namespace qds::stack::test {
namespace {

// Fails the k-th allocation of this thread within its scope; Failed()
// tells whether it came to that.
class FailNth {
public:
    explicit FailNth(long k) : m_before(g_failed.load()) { t_failAt = k; }
    ~FailNth() { t_failAt = 0; }
    FailNth(const FailNth&) = delete;
    FailNth& operator=(const FailNth&) = delete;
    bool Failed() const { return g_failed.load() != m_before; }

private:
    long m_before;
};

// The test's own thread is spared; what it makes fails only when it asks.
class AllocFail : public ExportedRegistrar {
protected:
    void SetUp() override {
        t_spared = true;
        ExportedRegistrar::SetUp();
    }
    void TearDown() override {
        g_failOthers.store(false);
        ExportedRegistrar::TearDown();
    }
};

// Every export is called with its first, second, ... allocation failing
// until a call meets no failure. A call that fails sends nothing and leaves
// no pending request behind: exactly the requests that were sent time out.
TEST_F(AllocFail, ExportsFailCleanlyAndLeaveNothingHalfMade) {
    QD_MgsDeviceControlReq control{};
    QD_MgsInfoPushReq push{};
    QD_LocalInfo local{};
    local.callback = &EventLog::Callback;
    local.userContext = &events;
    uint32_t created = 0;
    uint32_t seq = 0;
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
        uint32_t timeoutClass;      // of a request to the device, which times out later; 0: none
        std::function<void()> undo; // after a call that succeeded
        bool storesNoMemory = true; // in the last-error word
    } cases[] = {
        {"CreateInstance", [&] { return QD_CreateInstance(&local, &created); }, 0,
         [&] { EXPECT_EQ(QD_ReleaseInstance(created), 0u); }, false},
        {"MCastServiceStart", [&] { return QD_MCastServiceStart(); }, 0, [] { QD_MCastServiceStop(); }, false},
        {"AlarmIOQuery", [&] { return QD_AlarmIOQuery(instance, connId, &seq); }, 9, [] {}},
        {"SH_DeviceControl", [&] { return QD_SH_DeviceControl(instance, connId, &seq, &control); }, 201, [] {}},
        {"InfoPush", [&] { return QD_InfoPush(instance, connId, &seq, &push); }, 202, [] {}},
        {"GetRegisterIP",
         [&] {
             QD_RegisterIP ip{};
             return QD_GetRegisterIP(instance, connId, &ip);
         },
         0, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int sent = 0;
        bool clean = false;
        for (long k = 1; k < 10000 && !clean; ++k) {
            uint32_t result;
            bool failed;
            {
                FailNth fail(k);
                result = c.call();
                failed = fail.Failed();
            }
            clean = !failed;
            if (clean) {
                ASSERT_EQ(result, 0u);
            } else if (result == QD_ERR_NO_MEMORY || result == QD_ERR_ADD_FAILED || result == QD_ERR_SOCKET) {
                // Out of memory, or, inside a request, the codes its own
                // failures give: no pending entry, or no message sent.
                if (result == QD_ERR_NO_MEMORY) {
                    if (c.storesNoMemory) {
                        EXPECT_EQ(QD_GetLastError(), QD_ERR_NO_MEMORY);
                    }
                } else {
                    EXPECT_NE(c.timeoutClass, 0u) << result;
                }
                if (c.timeoutClass != 0) {
                    EXPECT_TRUE(device.Receive(20).empty()) << "k=" << k;
                }
                continue;
            } else {
                ASSERT_EQ(result, 0u) << "k=" << k;
            }
            if (c.timeoutClass != 0) {
                ++sent;
                EXPECT_GE(device.Receive().size(), 32u) << "k=" << k;
            }
            c.undo();
        }
        EXPECT_TRUE(clean);
        for (int i = 0; i < sent; ++i) {
            SeenEvent timeout{};
            EXPECT_TRUE(events.Wait(c.timeoutClass, &timeout));
        }
    }
    // Nothing else comes: no time-out for a request that was never sent.
    EXPECT_TRUE(device.Receive(300).empty());
    EXPECT_EQ(events.Count(), 0u);
    // And the stack works on.
    ASSERT_EQ(QD_AlarmIOQuery(instance, connId, &seq), 0u);
    EXPECT_GE(device.Receive().size(), 32u);
}

// While every allocation of the library's threads fails, what comes in is
// dropped; afterwards the same threads answer again.
TEST_F(AllocFail, RegistrarDropsWhileItsThreadsFailThenAnswers) {
    g_failOthers.store(true);
    const long before = g_failed.load();
    uint32_t dropped = 0;
    EXPECT_FALSE(RegisterConsole("C2", &dropped, 300));
    EXPECT_FALSE(RegisterConsole("C3", &dropped, 300));
    g_failOthers.store(false);
    EXPECT_GT(g_failed.load(), before);
    uint32_t again = 0;
    EXPECT_TRUE(RegisterConsole("C4", &again));
    EXPECT_NE(again, connId);
    uint32_t seq = 0;
    ASSERT_EQ(QD_AlarmIOQuery(instance, again, &seq), 0u);
    EXPECT_GE(device.Receive().size(), 32u);
}

} // namespace
} // namespace qds::stack::test
