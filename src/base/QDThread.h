// Library threads. A thread that does not end when asked is never killed:
// it is abandoned, and everything it still uses must be owned by it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace qds {

class QDThread {
public:
    QDThread() = default;
    ~QDThread();
    QDThread(const QDThread&) = delete;
    QDThread& operator=(const QDThread&) = delete;

    // Runs body on a new thread. False when no thread could be started.
    bool Start(std::function<void()> body);

    // Waits up to timeoutMs for the thread to end. True when it ended (or
    // never ran); false when it is still running, in which case it is
    // abandoned: it runs on by itself and frees what it owns when it returns.
    bool Join(uint32_t timeoutMs);

    bool Started() const { return m_state != nullptr; }

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// How many library threads are running now, abandoned ones included.
int RunningThreads();

// Prints "##<QD>,thread tid:..." to standard output and logs it at level
// Info; every library thread does this first.
void AnnounceThreadStart(const char* file, int line, const char* function);

} // namespace qds

#define QD_ANNOUNCE_THREAD(function) ::qds::AnnounceThreadStart(__FILE__, __LINE__, function)
