// The timer heap of a stack instance: connections schedule their time-outs
// here, and the receive thread runs the due ones after every wake-up.
//
// A timer has one expiry and stays scheduled until it is cancelled; the heap
// never repeats or removes a timer by itself. A callback that wants another
// expiry cancels its timer and schedules a new one. Expiries follow the
// monotonic clock, so a change of the system time moves no timer.
//
// Schedule, Cancel and Count may be called from any thread, also from inside
// a callback: no lock of the heap is held while a callback runs. A timer that
// another thread cancels while Expire is about to call it may still be called
// once with its old id, which is never handed out again soon after.
#pragma once

#include <qds/QDMutex.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

// Called on the thread running Expire, with the id Schedule returned.
using QDTimerCallback = void (*)(int32_t timerId, void* argument);

class CQDTimerQueue {
public:
    // A point of the monotonic clock, or a span of it.
    struct TimeValue {
        int64_t seconds;
        int32_t microseconds; // 0 to 999,999 once normalised (negative only for negative times)
    };

    CQDTimerQueue();
    // Pending timers are dropped without their callbacks being called.
    ~CQDTimerQueue();
    CQDTimerQueue(const CQDTimerQueue&) = delete;
    CQDTimerQueue& operator=(const CQDTimerQueue&) = delete;

    // Schedules a timer due delayMs milliseconds from now and returns its id,
    // 1 or more. The flag is kept with the timer for its owner; the heap never
    // reads it. The callback is called only when argument is not null.
    // 0, with nothing scheduled, when memory runs out.
    int32_t Schedule(uint32_t delayMs, uint32_t flag, QDTimerCallback callback, void* argument);

    // 1 when id named a scheduled timer, which is then removed; 0 otherwise
    // (0, negative, unknown or already cancelled), with nothing changed.
    int32_t Cancel(int32_t id);

    // Calls every timer due now, in order of expiry (equal expiries by id),
    // each at most once per call, so a callback that leaves its timer
    // scheduled holds up neither the caller nor the other due timers. Timers
    // scheduled by the callbacks run at a later call at the earliest. A
    // callback that throws is logged and its timer is left as the callback
    // left it; the other due timers still run.
    void Expire();

    // Number of timers scheduled.
    uint32_t Count() const;

    // Now on the monotonic clock.
    static TimeValue GetNow();

    // Brings microseconds into -999,999 to 999,999 by carrying whole seconds,
    // then gives them the sign of the seconds.
    static void Normalize(TimeValue& time);

private:
    struct CQDTimerNode {
        int32_t id;
        uint32_t flag;
        TimeValue expiry;
        uint32_t delayMs;
        QDTimerCallback callback;
        void* argument;
    };

    struct DueTimer {
        TimeValue expiry;
        int32_t id;
    };

    friend struct CQDTimerQueueProbe; // lets the tests inspect the heap

    static bool IsEarlier(const TimeValue& a, const TimeValue& b);
    int32_t TakeId();
    void Insert(const CQDTimerNode& node);
    CQDTimerNode RemoveAt(uint32_t slot);
    void SiftUp(uint32_t slot);
    void SiftDown(uint32_t slot);
    void Place(const CQDTimerNode& node, uint32_t slot);
    void CollectDue(uint32_t slot, const TimeValue& now, std::vector<DueTimer>& due) const;

    mutable CQDMutexThreadRecursive m_lock; // guards the members below
    // Binary min-heap by expiry: slot 0 holds the earliest timer, the children
    // of slot i are slots 2i+1 and 2i+2.
    std::vector<CQDTimerNode> m_heap;
    std::unordered_map<int32_t, uint32_t> m_slotOfId; // live id -> its slot in m_heap
    int32_t m_nextId;                                 // next id to try; ids are not reused at once
};
