#include "base/QDTimerQueue.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <new>

#include "base/QDTrace.h"

namespace {

using Guard = CQDMutexGuardT<CQDMutexThreadRecursive>;

constexpr int32_t kMicrosPerSecond = 1000000;
constexpr uint32_t kInitialCapacity = 64;

} // namespace

CQDTimerQueue::CQDTimerQueue() : m_nextId(1) {
    m_heap.reserve(kInitialCapacity);
    m_slotOfId.reserve(kInitialCapacity);
}

CQDTimerQueue::~CQDTimerQueue() = default;

CQDTimerQueue::TimeValue CQDTimerQueue::GetNow() {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    TimeValue now{static_cast<int64_t>(micros / kMicrosPerSecond), static_cast<int32_t>(micros % kMicrosPerSecond)};
    Normalize(now);
    return now;
}

void CQDTimerQueue::Normalize(TimeValue& time) {
    // Carrying all whole seconds at once gives what carrying them one by one
    // would: the remainder keeps the sign of the microseconds.
    if (time.microseconds >= kMicrosPerSecond || time.microseconds <= -kMicrosPerSecond) {
        time.seconds += time.microseconds / kMicrosPerSecond;
        time.microseconds %= kMicrosPerSecond;
    }
    if (time.seconds >= 1 && time.microseconds < 0) {
        time.seconds -= 1;
        time.microseconds += kMicrosPerSecond;
    } else if (time.seconds < 0 && time.microseconds > 0) {
        time.seconds += 1;
        time.microseconds -= kMicrosPerSecond;
    }
}

bool CQDTimerQueue::IsEarlier(const TimeValue& a, const TimeValue& b) {
    return a.seconds < b.seconds || (a.seconds == b.seconds && a.microseconds < b.microseconds);
}

int32_t CQDTimerQueue::Schedule(uint32_t delayMs, uint32_t flag, QDTimerCallback callback, void* argument) {
    TimeValue expiry = GetNow();
    expiry.seconds += delayMs / 1000;
    expiry.microseconds += static_cast<int32_t>(delayMs % 1000) * 1000;
    Normalize(expiry);

    Guard guard(m_lock);
    // Room in the heap and the id's entry come first: either may fail for
    // want of memory, and then nothing has changed. The sift that follows
    // only moves nodes whose ids are in the map already.
    int32_t id = 0;
    try {
        // Grown by doubling: a heap grown one node at a time would be
        // copied whole for every timer, and an instance holds one for each
        // registered device.
        if (m_heap.size() == m_heap.capacity())
            m_heap.reserve(std::max<std::size_t>(kInitialCapacity, 2 * m_heap.size()));
        id = TakeId();
        m_slotOfId.emplace(id, static_cast<uint32_t>(m_heap.size()));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    Insert(CQDTimerNode{id, flag, expiry, delayMs, callback, argument});
    return id;
}

int32_t CQDTimerQueue::TakeId() {
    // A callback may still be on its way for an id cancelled a moment ago, so
    // ids are handed out in turn and come round again only after the largest.
    for (;;) {
        const int32_t id = m_nextId;
        m_nextId = id == std::numeric_limits<int32_t>::max() ? 1 : id + 1;
        if (!m_slotOfId.contains(id)) return id;
    }
}

int32_t CQDTimerQueue::Cancel(int32_t id) {
    Guard guard(m_lock);
    const auto found = m_slotOfId.find(id);
    if (found == m_slotOfId.end()) return 0;
    RemoveAt(found->second);
    return 1;
}

uint32_t CQDTimerQueue::Count() const {
    Guard guard(m_lock);
    return static_cast<uint32_t>(m_heap.size());
}

void CQDTimerQueue::Place(const CQDTimerNode& node, uint32_t slot) {
    m_heap[slot] = node;
    m_slotOfId[node.id] = slot;
}

void CQDTimerQueue::Insert(const CQDTimerNode& node) {
    m_heap.push_back(node);
    SiftUp(static_cast<uint32_t>(m_heap.size() - 1));
}

void CQDTimerQueue::SiftUp(uint32_t slot) {
    const CQDTimerNode moving = m_heap[slot];
    while (slot > 0) {
        const uint32_t parent = (slot - 1) / 2;
        if (!IsEarlier(moving.expiry, m_heap[parent].expiry)) break;
        Place(m_heap[parent], slot);
        slot = parent;
    }
    Place(moving, slot);
}

void CQDTimerQueue::SiftDown(uint32_t slot) {
    const CQDTimerNode moving = m_heap[slot];
    const auto count = static_cast<uint32_t>(m_heap.size());
    for (uint32_t child = 2 * slot + 1; child < count; child = 2 * slot + 1) {
        if (child + 1 < count && IsEarlier(m_heap[child + 1].expiry, m_heap[child].expiry)) ++child;
        if (!IsEarlier(m_heap[child].expiry, moving.expiry)) break;
        Place(m_heap[child], slot);
        slot = child;
    }
    Place(moving, slot);
}

CQDTimerQueue::CQDTimerNode CQDTimerQueue::RemoveAt(uint32_t slot) {
    const CQDTimerNode removed = m_heap[slot];
    m_slotOfId.erase(removed.id);
    const auto last = static_cast<uint32_t>(m_heap.size() - 1);
    if (slot != last) {
        Place(m_heap[last], slot);
        m_heap.pop_back();
        if (slot > 0 && IsEarlier(m_heap[slot].expiry, m_heap[(slot - 1) / 2].expiry)) {
            SiftUp(slot);
        } else {
            SiftDown(slot);
        }
    } else {
        m_heap.pop_back();
    }
    return removed;
}

void CQDTimerQueue::CollectDue(uint32_t slot, const TimeValue& now, std::vector<DueTimer>& due) const {
    // No timer below one that is not due is due either; the depth of this
    // walk is the height of the heap.
    if (slot >= m_heap.size() || IsEarlier(now, m_heap[slot].expiry)) return;
    due.push_back(DueTimer{m_heap[slot].expiry, m_heap[slot].id});
    CollectDue(2 * slot + 1, now, due);
    CollectDue(2 * slot + 2, now, due);
}

void CQDTimerQueue::Expire() {
    const TimeValue now = GetNow();
    std::vector<DueTimer> due;
    {
        Guard guard(m_lock);
        CollectDue(0, now, due);
    }
    std::sort(due.begin(), due.end(), [](const DueTimer& a, const DueTimer& b) {
        return IsEarlier(a.expiry, b.expiry) || (!IsEarlier(b.expiry, a.expiry) && a.id < b.id);
    });

    for (const DueTimer& timer : due) {
        QDTimerCallback callback = nullptr;
        void* argument = nullptr;
        {
            Guard guard(m_lock);
            const auto found = m_slotOfId.find(timer.id);
            if (found == m_slotOfId.end()) continue; // cancelled by an earlier callback or another thread
            callback = m_heap[found->second].callback;
            argument = m_heap[found->second].argument;
        }
        if (callback == nullptr || argument == nullptr) continue;
        // A run that fails for want of memory costs that run only: the timer
        // stays scheduled and is called again at the next Expire.
        try {
            callback(timer.id, argument);
        } catch (const std::exception&) {
            QD_LOG(QD_LOG_ERROR) << "CQDTimerQueue::Expire() : timer " << static_cast<int>(timer.id)
                                 << " failed, out of memory.";
        }
    }
}
