// The announcement service: sending threads that announce this device with
// one 64-byte datagram at a fixed period. Independent of instances.
#pragma once

#include <qds/QDTypes.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/QDThread.h"

class CQDMultiCastServ {
public:
    static constexpr std::size_t kDatagramSize = 64;
    using Datagram = std::array<uint8_t, kDatagramSize>;

    static CQDMultiCastServ& Instance();

    void SetParam(const QD_MCastParam& param);
    // Starts one more sending thread; false when it cannot start.
    bool Start();
    // Stops every sending thread; their sockets close as they end.
    void Stop();

    // Text at byte 0 (at most 32 bytes, never read past its field), the
    // number as unsigned decimal text at byte 32, zeros elsewhere.
    static Datagram BuildDatagram(const QD_MCastParam& param);

private:
    // What one sending thread shares with the service; the thread keeps it
    // alive, so a thread that is slow to end touches nothing freed.
    struct Sender {
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable wake;
        // Under mutex: the steps of a second begun so far, and, for a
        // sender whose steps are paced from outside (tests), how many of
        // them may end.
        uint64_t steps = 0;
        uint64_t released = 0;
        bool paced = false;
    };
    friend class CQDMultiCastProbe;

    static void MCastThread(CQDMultiCastServ* service, const std::shared_ptr<Sender>& sender);
    int MCastTrans(Sender& sender);

    std::mutex m_mutex; // guards m_param and m_threads
    QD_MCastParam m_param{};
    std::atomic<int32_t> m_period{0};
    std::vector<std::pair<std::unique_ptr<qds::QDThread>, std::shared_ptr<Sender>>> m_threads;
    bool m_paced = false; // senders started from now on are paced
};
