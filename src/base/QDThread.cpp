#include "base/QDThread.h"

#include <cxxabi.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/QDTrace.h"
#include "platform/QDSystem.h"

namespace qds {

namespace {
std::atomic<int> g_running{0};
} // namespace

struct QDThread::State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread thread;
};

QDThread::~QDThread() {
    Join(0);
}

bool QDThread::Start(std::function<void()> body) {
    if (m_state != nullptr) return false;
    try {
        auto state = std::make_shared<State>();
        g_running.fetch_add(1);
        // The thread holds its own reference, so an abandoned thread keeps
        // its state alive until it returns.
        state->thread = std::thread([state, run = std::move(body)]() {
            // The thread has ended however it leaves, a forced unwind too.
            struct Ended {
                State& state;
                ~Ended() {
                    std::lock_guard<std::mutex> hold(state.mutex);
                    state.done = true;
                    g_running.fetch_sub(1);
                    state.ended.notify_all();
                }
            } ended{*state};
            try {
                run();
            } catch (...) {
                // A thread that is being cancelled or made to exit (a host's
                // runtime ends its threads so, a callback among them) unwinds
                // with no C++ exception behind it: the unwind must go on, or
                // the runtime ends the process.
                if (abi::__cxa_current_exception_type() == nullptr) throw;
                // A thread body handles its own failures; one that still
                // escapes ends this thread, never the host.
                QD_LOG(QD_LOG_ERROR) << "QDThread : thread body failed, thread ended.";
            }
        });
        m_state = std::move(state);
        return true;
    } catch (...) {
        g_running.fetch_sub(1);
        return false;
    }
}

bool QDThread::Join(uint32_t timeoutMs) {
    if (m_state == nullptr) return true;
    std::shared_ptr<State> state = std::move(m_state);
    bool done;
    {
        std::unique_lock<std::mutex> hold(state->mutex);
        done = state->ended.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return state->done; });
    }
    if (done) {
        state->thread.join();
    } else {
        state->thread.detach();
    }
    return done;
}

int RunningThreads() {
    return g_running.load();
}

void AnnounceThreadStart(const char* file, int line, const char* function) {
    char path[256];
    SourcePath(file, path, sizeof path);
    unsigned tid = platform::ThreadId();
    std::printf("##<QD>,thread tid:%u,%s,%d,function:%s \n", tid, path, line, function);
    std::fflush(stdout);
    // The line names the thread's own source, like the printed one.
    LogLine(QD_LOG_INFO, file, line).Stream()
        << "##<QD>,thread tid:" << tid << "," << path << "," << line << ",function:" << function << ".";
}

} // namespace qds
