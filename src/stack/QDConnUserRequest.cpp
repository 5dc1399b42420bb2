#include <cstring>
#include <new>

#include "base/QDTrace.h"
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

namespace {

// What a request of each pending type reports when no answer came: the
// answer's class and kind, and where its result -4 goes. Some classes give
// their result through a pointer to a block that begins with it.
struct TimeoutRow {
    uint32_t type;
    uint32_t eventClass;
    uint32_t kind;
    uint32_t resultAt;    // byte of the record; 0 for a result behind a pointer at byte 16
    uint32_t pointedSize; // bytes of the pointed block
};

constexpr TimeoutRow kTimeouts[] = {
    {1, 8, 4, 20, 0},      {2, 8, 2, 16, 0},       {3, 7, 2, 16, 0},       {4, 7, 4, 16, 0},      {9, 9, 2, 16, 0},
    {12, 21, 2, 88, 0},    {13, 22, 2, 16, 0},     {14, 31, 2, 12, 0},     {15, 32, 2, 16, 0},    {16, 32, 4, 20, 0},
    {17, 32, 6, 16, 0},    {18, 7, 6, 16, 0},      {19, 23, 2, 24, 0},     {20, 24, 2, 12, 0},    {21, 9, 12, 16, 0},
    {22, 9, 14, 16, 0},    {23, 9, 16, 16, 0},     {24, 26, 2, 16, 0},     {25, 27, 2, 12, 0},    {26, 28, 2, 12, 0},
    {27, 29, 2, 36, 0},    {28, 151, 2, 0, 4},     {29, 152, 0, 0, 16},    {113, 201, 1, 16, 0},  {114, 201, 3, 16, 0},
    {115, 201, 5, 16, 0},  {116, 201, 7, 16, 0},   {117, 201, 9, 16, 0},   {118, 201, 11, 16, 0}, {119, 201, 13, 16, 0},
    {120, 201, 15, 16, 0}, {121, 201, 17, 16, 0},  {122, 201, 19, 16, 0},  {123, 201, 21, 16, 0}, {124, 201, 23, 16, 0},
    {125, 201, 25, 16, 0}, {126, 201, 130, 16, 0}, {127, 201, 162, 16, 0}, {128, 202, 2, 16, 0},  {129, 202, 4, 16, 0},
    {130, 202, 6, 16, 0},  {131, 202, 8, 16, 0},   {132, 9, 22, 16, 0},    {133, 9, 24, 16, 0},   {134, 9, 26, 16, 0},
    {135, 9, 28, 16, 0},   {136, 9, 30, 16, 0},    {137, 153, 2, 0, 44},   {138, 154, 2, 0, 68},  {139, 155, 2, 0, 4},
};

constexpr uint32_t kUnregisterType = 20;

const TimeoutRow* FindTimeout(uint32_t type) {
    for (const TimeoutRow& row : kTimeouts) {
        if (row.type == type) return &row;
    }
    return nullptr;
}

void PutI32(uint8_t* at, int32_t value) {
    std::memcpy(at, &value, sizeof value);
}

} // namespace

// ---- Pending requests ---------------------------------------------------------------------

int32_t CQDConnUser::AddPending(uint32_t type, uint32_t transId, uint32_t connId) {
    int32_t timer = m_pStack->m_TimerQueue.Schedule(m_pStack->RequestTimeout(), 1, &CQDConnUser::OnTimerEvent, this);
    if (timer == 0) return 0;
    try {
        std::lock_guard<std::mutex> hold(m_csRequest);
        m_mapRequest[transId] = QDPendingRequest{type, transId, connId, timer};
    } catch (const std::bad_alloc&) {
        m_pStack->m_TimerQueue.Cancel(timer); // no entry, so no time-out either
        return 0;
    }
    return timer;
}

bool CQDConnUser::TakePending(uint32_t transId, QDPendingRequest* out) {
    QDPendingRequest pending{};
    {
        std::lock_guard<std::mutex> hold(m_csRequest);
        auto found = m_mapRequest.find(transId);
        if (found == m_mapRequest.end()) return false;
        pending = found->second;
        m_mapRequest.erase(found);
    }
    if (pending.timerId != 0) m_pStack->m_TimerQueue.Cancel(pending.timerId);
    if (out != nullptr) *out = pending;
    return true;
}

bool CQDConnUser::FindPending(uint32_t transId, QDPendingRequest* out) {
    std::lock_guard<std::mutex> hold(m_csRequest);
    auto found = m_mapRequest.find(transId);
    if (found == m_mapRequest.end()) return false;
    if (out != nullptr) *out = found->second;
    return true;
}

std::size_t CQDConnUser::PendingCount() const {
    std::lock_guard<std::mutex> hold(m_csRequest);
    return m_mapRequest.size();
}

// ---- The timer callback ---------------------------------------------------------------------

void CQDConnUser::OnTimerEvent(int32_t timerId, void* connection) {
    auto* conn = static_cast<CQDConnUser*>(connection);
    if (timerId == conn->m_tidKeepAlive.load()) {
        conn->OnKeepAliveTimer(timerId);
        return;
    }
    if (conn->OnRequestTimeout(timerId)) return;
    if (timerId == conn->m_tidReRegister.load()) {
        conn->CancelTimer(conn->m_tidReRegister);
        conn->ReRegister();
        return;
    }
    if (timerId == conn->m_tidConnect.load() || timerId == conn->m_tidRegister.load()) {
        conn->OnRegisterTimeout(timerId);
        return;
    }
    // A timer that nothing holds any more.
    conn->m_pStack->m_TimerQueue.Cancel(timerId);
}

bool CQDConnUser::OnRequestTimeout(int32_t timerId) {
    QDPendingRequest pending{};
    {
        std::lock_guard<std::mutex> hold(m_csRequest);
        auto found = m_mapRequest.begin();
        while (found != m_mapRequest.end() && found->second.timerId != timerId)
            ++found;
        if (found == m_mapRequest.end()) return false;
        pending = found->second;
        // Taken here, so that an answer that comes now finds no entry and
        // the host hears exactly once.
        m_mapRequest.erase(found);
    }
    m_pStack->m_TimerQueue.Cancel(timerId);
    uint32_t connId = m_nConnId.load();
    {
        qds::LogLine line(QD_LOG_ERROR, __FILE__, __LINE__);
        line.Stream() << "CQDConnUser::OnTimerEvent() : request command timeout. req transid=" << pending.transId
                      << " type=" << pending.type;
        AppendIdentity(line.Stream());
    }
    QD_EventRecord event{};
    int32_t pointed[17] = {}; // the largest pointed block, 68 bytes
    if (const TimeoutRow* row = FindTimeout(pending.type)) {
        event.common.eventClass = row->eventClass;
        event.common.kind = row->kind;
        if (row->pointedSize == 0) {
            PutI32(event.raw + row->resultAt, QD_RESULT_TIMEOUT);
        } else {
            // The device-configuration block begins with its type, 2.
            if (row->pointedSize == 16) {
                pointed[0] = 2;
                pointed[1] = QD_RESULT_TIMEOUT;
            } else {
                pointed[0] = QD_RESULT_TIMEOUT;
            }
            void* address = pointed;
            std::memcpy(event.common.payload, &address, sizeof address);
        }
        if (pending.type == 1) PutI32(event.common.payload, -1);
    }
    if (pending.type == kUnregisterType) {
        connId = pending.connId;
        ReleaseIfUnRegistering();
    }
    m_pStack->NotifyApp(connId, pending.transId, &event);
    return true;
}
