#include "base/QDTimerQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <thread>
#include <vector>

using TimeValue = CQDTimerQueue::TimeValue;

// Reaches the heap's inside, which no caller of the heap can see.
struct CQDTimerQueueProbe {
    static TimeValue Expiry(const CQDTimerQueue& queue, int32_t id) {
        const uint32_t slot = queue.m_slotOfId.at(id);
        return queue.m_heap[slot].expiry;
    }
    static void SetNextId(CQDTimerQueue& queue, int32_t id) { queue.m_nextId = id; }
    // Every timer is not earlier than its parent, and the id map points at it.
    static bool HeapIsValid(const CQDTimerQueue& queue) {
        if (queue.m_slotOfId.size() != queue.m_heap.size()) return false;
        for (uint32_t slot = 0; slot < queue.m_heap.size(); ++slot) {
            const auto found = queue.m_slotOfId.find(queue.m_heap[slot].id);
            if (found == queue.m_slotOfId.end() || found->second != slot) return false;
            if (slot > 0 && CQDTimerQueue::IsEarlier(queue.m_heap[slot].expiry, queue.m_heap[(slot - 1) / 2].expiry))
                return false;
        }
        return true;
    }
    static int32_t PopEarliest(CQDTimerQueue& queue) { return queue.RemoveAt(0).id; }
};

namespace {

using Probe = CQDTimerQueueProbe;

constexpr uint32_t kOneHourMs = 3600000;

int64_t Micros(const TimeValue& time) {
    return time.seconds * 1000000 + time.microseconds;
}

// Waits, without asserting on how long it takes, until the timer is due.
void WaitUntilDue(const CQDTimerQueue& queue, int32_t id) {
    const int64_t expiry = Micros(Probe::Expiry(queue, id));
    while (Micros(CQDTimerQueue::GetNow()) < expiry)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Notes every call; a well-behaved owner cancels its timer when it is called.
struct Recorder {
    CQDTimerQueue* queue;
    bool cancelWhenCalled;
    std::vector<int32_t> calls;

    static void OnTimer(int32_t timerId, void* argument) {
        auto* self = static_cast<Recorder*>(argument);
        self->calls.push_back(timerId);
        if (self->cancelWhenCalled) self->queue->Cancel(timerId);
    }
};

TEST(QDTimerQueueTest, IdsCountUpAndAreNotReusedAtOnce) {
    CQDTimerQueue queue;
    Recorder recorder{&queue, true, {}};
    EXPECT_EQ(queue.Schedule(kOneHourMs, 1, &Recorder::OnTimer, &recorder), 1);
    EXPECT_EQ(queue.Schedule(kOneHourMs, 1, &Recorder::OnTimer, &recorder), 2);
    EXPECT_EQ(queue.Schedule(kOneHourMs, 1, &Recorder::OnTimer, &recorder), 3);
    EXPECT_EQ(queue.Cancel(2), 1);
    EXPECT_EQ(queue.Schedule(kOneHourMs, 1, &Recorder::OnTimer, &recorder), 4);
    EXPECT_EQ(queue.Cancel(4), 1);
    EXPECT_EQ(queue.Schedule(kOneHourMs, 0xFFFFFFFFu, &Recorder::OnTimer, &recorder), 5);
    EXPECT_EQ(queue.Count(), 3u);
}

TEST(QDTimerQueueTest, IdsWrapToOneSkippingLiveOnes) {
    CQDTimerQueue queue;
    Recorder recorder{&queue, true, {}};
    for (int i = 0; i < 3; ++i)
        queue.Schedule(kOneHourMs, 1, &Recorder::OnTimer, &recorder);
    ASSERT_EQ(queue.Cancel(2), 1);
    Probe::SetNextId(queue, std::numeric_limits<int32_t>::max() - 1);

    EXPECT_EQ(queue.Schedule(kOneHourMs, 1, &Recorder::OnTimer, &recorder), 2147483646);
    EXPECT_EQ(queue.Schedule(kOneHourMs, 1, &Recorder::OnTimer, &recorder), 2147483647);
    EXPECT_EQ(queue.Schedule(kOneHourMs, 1, &Recorder::OnTimer, &recorder), 2); // 1 is live
    EXPECT_EQ(queue.Schedule(kOneHourMs, 1, &Recorder::OnTimer, &recorder), 4); // 3 is live
    EXPECT_EQ(queue.Count(), 6u);
    EXPECT_TRUE(Probe::HeapIsValid(queue));
}

TEST(QDTimerQueueTest, CancelRemovesOnlyLiveTimers) {
    CQDTimerQueue queue;
    Recorder recorder{&queue, true, {}};
    for (int i = 0; i < 3; ++i)
        queue.Schedule(kOneHourMs, 1, &Recorder::OnTimer, &recorder);

    const struct {
        int32_t id;
        int32_t result;
        uint32_t countAfter;
    } cases[] = {
        {0, 0, 3},
        {-1, 0, 3},
        {std::numeric_limits<int32_t>::min(), 0, 3},
        {4, 0, 3},
        {std::numeric_limits<int32_t>::max(), 0, 3},
        {2, 1, 2},
        {2, 0, 2},
        {3, 1, 1},
        {1, 1, 0},
        {1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(queue.Cancel(c.id), c.result);
        EXPECT_EQ(queue.Count(), c.countAfter);
        EXPECT_TRUE(Probe::HeapIsValid(queue));
    }
}

TEST(QDTimerQueueTest, ExpiryIsNowPlusTheDelay) {
    const struct {
        uint32_t delayMs;
        int64_t offsetMicros;
    } cases[] = {
        {0, 0},
        {1500, 1500000},
        {kOneHourMs, 3600000000},
        {0xFFFFFFFFu, 4294967295000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delayMs);
        CQDTimerQueue queue;
        Recorder recorder{&queue, true, {}};
        const TimeValue before = CQDTimerQueue::GetNow();
        const int32_t id = queue.Schedule(c.delayMs, 1, &Recorder::OnTimer, &recorder);
        const TimeValue after = CQDTimerQueue::GetNow();
        const TimeValue expiry = Probe::Expiry(queue, id);
        EXPECT_GE(expiry.microseconds, 0);
        EXPECT_LT(expiry.microseconds, 1000000);
        EXPECT_GE(Micros(expiry), Micros(before) + c.offsetMicros);
        EXPECT_LE(Micros(expiry), Micros(after) + c.offsetMicros);
    }
}

TEST(QDTimerQueueTest, DelayZeroIsDueAtTheNextExpireAndOneHourIsNot) {
    CQDTimerQueue queue;
    Recorder recorder{&queue, true, {}};
    const int32_t later = queue.Schedule(kOneHourMs, 1, &Recorder::OnTimer, &recorder);
    const int32_t now = queue.Schedule(0, 1, &Recorder::OnTimer, &recorder);
    queue.Expire();
    EXPECT_EQ(recorder.calls, std::vector<int32_t>{now});
    EXPECT_EQ(queue.Count(), 1u);
    EXPECT_EQ(queue.Cancel(later), 1);
}

TEST(QDTimerQueueTest, DueTimersRunInOrderOfExpiryThenId) {
    CQDTimerQueue queue;
    Recorder recorder{&queue, true, {}};
    for (uint32_t delayMs : {20u, 0u, 10u, 10u, 5u})
        queue.Schedule(delayMs, 1, &Recorder::OnTimer, &recorder);
    WaitUntilDue(queue, 1);
    queue.Expire();
    EXPECT_EQ(recorder.calls, (std::vector<int32_t>{2, 5, 3, 4, 1}));
    EXPECT_EQ(queue.Count(), 0u);
}

std::atomic<int> g_nullArgumentCalls{0};

void CountNullArgumentCall(int32_t, void*) {
    ++g_nullArgumentCalls;
}

TEST(QDTimerQueueTest, TimerLeftScheduledRunsOncePerExpireAndHoldsUpNoOther) {
    CQDTimerQueue queue;
    Recorder stubborn{&queue, false, {}};
    Recorder wellBehaved{&queue, true, {}};
    queue.Schedule(0, 1, &CountNullArgumentCall, nullptr);  // id 1, never called
    queue.Schedule(0, 1, &Recorder::OnTimer, &stubborn);    // id 2
    queue.Schedule(0, 1, &Recorder::OnTimer, &wellBehaved); // id 3

    queue.Expire();
    EXPECT_EQ(stubborn.calls, std::vector<int32_t>{2});
    EXPECT_EQ(wellBehaved.calls, std::vector<int32_t>{3});
    queue.Expire();
    EXPECT_EQ(stubborn.calls, (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(wellBehaved.calls, std::vector<int32_t>{3});
    EXPECT_EQ(g_nullArgumentCalls.load(), 0);
    EXPECT_EQ(queue.Count(), 2u);
}

TEST(QDTimerQueueTest, CallbacksMayScheduleAndCancelWithNoLockHeld) {
    struct Context {
        CQDTimerQueue queue;
        Recorder recorder{&queue, true, {}};
        int32_t victim = 0;
        int32_t spawned = 0;
        int calls = 0;
    } context;

    const QDTimerCallback first = [](int32_t timerId, void* argument) {
        auto* ctx = static_cast<Context*>(argument);
        ++ctx->calls;
        // From another thread: a lock held by Expire would stop it for good.
        std::thread other([ctx] { ctx->spawned = ctx->queue.Schedule(0, 1, &Recorder::OnTimer, &ctx->recorder); });
        other.join();
        EXPECT_EQ(ctx->queue.Cancel(ctx->victim), 1);
        EXPECT_EQ(ctx->queue.Cancel(timerId), 1);
    };
    const int32_t firstId = context.queue.Schedule(0, 1, first, &context);
    context.victim = context.queue.Schedule(0, 1, &Recorder::OnTimer, &context.recorder);

    context.queue.Expire();
    EXPECT_EQ(context.calls, 1);
    EXPECT_TRUE(context.recorder.calls.empty()); // the victim was cancelled before its turn
    EXPECT_EQ(context.spawned, 3);
    EXPECT_EQ(context.queue.Count(), 1u);

    context.queue.Expire(); // the new timer is due at the next run
    EXPECT_EQ(context.calls, 1);
    EXPECT_EQ(context.recorder.calls, std::vector<int32_t>{3});
    EXPECT_EQ(context.queue.Cancel(firstId), 0);
    EXPECT_EQ(context.queue.Count(), 0u);
}

// Timer i scheduled before timer j with a delay not longer than j's must come
// first; with equal delays only when ties are broken by id.
void ExpectScheduleOrderKept(const std::vector<int32_t>& order, const std::vector<uint32_t>& delayOfId,
                             bool equalDelaysOrdered) {
    std::vector<size_t> position(delayOfId.size());
    for (size_t i = 0; i < order.size(); ++i)
        position[static_cast<size_t>(order[i])] = i;
    for (size_t a = 0; a < order.size(); ++a) {
        for (size_t b = a + 1; b < order.size(); ++b) {
            const int32_t i = std::min(order[a], order[b]);
            const int32_t j = std::max(order[a], order[b]);
            const uint32_t di = delayOfId[static_cast<size_t>(i)];
            const uint32_t dj = delayOfId[static_cast<size_t>(j)];
            if (di < dj || (equalDelaysOrdered && di == dj)) {
                EXPECT_LT(position[static_cast<size_t>(i)], position[static_cast<size_t>(j)])
                    << "timer " << i << " (" << di << " ms) after timer " << j << " (" << dj << " ms)";
            }
        }
    }
}

TEST(QDTimerQueueTest, ManyTimersStayRetrievableAndInOrder) {
    constexpr int32_t kTimers = 300;
    CQDTimerQueue queue;
    Recorder recorder{&queue, true, {}};
    std::mt19937 random(20190601);
    std::vector<uint32_t> delayOfId(kTimers + 1, 0);
    for (int32_t expectedId = 1; expectedId <= kTimers; ++expectedId) {
        // Half soon, half in an hour or more.
        const uint32_t delayMs = (random() % 2 == 0) ? random() % 20 : kOneHourMs + random() % 100000;
        ASSERT_EQ(queue.Schedule(delayMs, 1, &Recorder::OnTimer, &recorder), expectedId);
        delayOfId[static_cast<size_t>(expectedId)] = delayMs;
    }
    ASSERT_EQ(queue.Count(), 300u);
    ASSERT_TRUE(Probe::HeapIsValid(queue));

    std::vector<int32_t> ids(kTimers);
    std::iota(ids.begin(), ids.end(), 1);
    std::shuffle(ids.begin(), ids.end(), random);
    for (size_t i = 0; i < ids.size() / 2; ++i)
        ASSERT_EQ(queue.Cancel(ids[i]), 1);
    ASSERT_EQ(queue.Count(), 150u);
    ASSERT_TRUE(Probe::HeapIsValid(queue));

    std::set<int32_t> soon, later;
    for (size_t i = ids.size() / 2; i < ids.size(); ++i)
        (delayOfId[static_cast<size_t>(ids[i])] < kOneHourMs ? soon : later).insert(ids[i]);
    for (int32_t id : soon)
        WaitUntilDue(queue, id);

    queue.Expire();
    EXPECT_EQ(std::set<int32_t>(recorder.calls.begin(), recorder.calls.end()), soon);
    EXPECT_EQ(recorder.calls.size(), soon.size());
    ExpectScheduleOrderKept(recorder.calls, delayOfId, true);
    ASSERT_EQ(queue.Count(), later.size());
    ASSERT_TRUE(Probe::HeapIsValid(queue));

    std::vector<int32_t> popped;
    while (queue.Count() > 0)
        popped.push_back(Probe::PopEarliest(queue));
    EXPECT_EQ(std::set<int32_t>(popped.begin(), popped.end()), later);
    ExpectScheduleOrderKept(popped, delayOfId, false);
}

TEST(QDTimerQueueTest, NormalizeCarriesAndAlignsSigns) {
    const struct {
        TimeValue in;
        TimeValue out;
    } cases[] = {
        {{0, 0}, {0, 0}},
        {{7, 999999}, {7, 999999}},
        {{1, 1000000}, {2, 0}},
        {{0, 2500000}, {2, 500000}},
        {{0, 2147483647}, {2147, 483647}},
        {{0, -1000000}, {-1, 0}},
        {{0, -2500000}, {-2, -500000}},
        {{0, -1}, {0, -1}},
        {{1, -1}, {0, 999999}},
        {{5, -2500000}, {2, 500000}},
        {{-1, 1}, {0, -999999}},
        {{-3, 2500000}, {0, -500000}},
        {{-2, -999999}, {-2, -999999}},
        {{4294967296, 1500000}, {4294967297, 500000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.seconds << "s " << c.in.microseconds << "us");
        TimeValue time = c.in;
        CQDTimerQueue::Normalize(time);
        EXPECT_EQ(time.seconds, c.out.seconds);
        EXPECT_EQ(time.microseconds, c.out.microseconds);
    }
}

TEST(QDTimerQueueTest, ThreadsScheduleAndCancelWhileExpireRuns) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 400;
    struct Shared {
        CQDTimerQueue queue;
        std::atomic<int> calls{0};
        std::atomic<int> removed{0}; // successful cancels, from any thread
    } shared;
    const QDTimerCallback onTimer = [](int32_t timerId, void* argument) {
        auto* s = static_cast<Shared*>(argument);
        ++s->calls;
        s->removed += s->queue.Cancel(timerId);
    };

    std::atomic<bool> stop{false};
    std::thread expirer([&] {
        while (!stop)
            shared.queue.Expire();
    });
    std::vector<std::vector<int32_t>> idsOf(kThreads);
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            std::mt19937 random(static_cast<uint32_t>(t));
            auto& ids = idsOf[static_cast<size_t>(t)];
            for (int i = 0; i < kPerThread; ++i) {
                ids.push_back(shared.queue.Schedule(random() % 3, 1, onTimer, &shared));
                if (random() % 3 == 0) shared.removed += shared.queue.Cancel(ids[random() % ids.size()]);
            }
        });
    }
    for (auto& producer : producers)
        producer.join();
    // Some of the rest expire while the expirer still runs: it stops once
    // one has, however late a loaded machine lets it run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shared.calls.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    expirer.join();
    for (const auto& ids : idsOf)
        for (int32_t id : ids)
            shared.removed += shared.queue.Cancel(id);

    std::set<int32_t> unique;
    for (const auto& ids : idsOf)
        unique.insert(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), size_t{kThreads * kPerThread});
    EXPECT_EQ(*unique.begin(), 1);
    EXPECT_EQ(shared.removed.load(), kThreads * kPerThread); // each timer removed exactly once
    EXPECT_GT(shared.calls.load(), 0);
    EXPECT_EQ(shared.queue.Count(), 0u);
}

} // namespace
