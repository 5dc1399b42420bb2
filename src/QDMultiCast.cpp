#include "QDMultiCast.h"

#include <qds/QDApi.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/QDTrace.h"
#include "platform/QDNet.h"

namespace {
constexpr uint32_t kStopWaitMs = 5000;
}

CQDMultiCastServ& CQDMultiCastServ::Instance() {
    // Made in place, so that the first call of an export needs no memory.
    alignas(CQDMultiCastServ) static unsigned char storage[sizeof(CQDMultiCastServ)];
    static auto* service = new (storage) CQDMultiCastServ();
    return *service;
}

void CQDMultiCastServ::SetParam(const QD_MCastParam& param) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_param = param;
    m_period.store(param.period);
}

CQDMultiCastServ::Datagram CQDMultiCastServ::BuildDatagram(const QD_MCastParam& param) {
    Datagram datagram{};
    std::size_t n = strnlen(param.text, sizeof param.text);
    std::memcpy(datagram.data(), param.text, n);
    char digits[8];
    int length = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(param.number));
    std::memcpy(datagram.data() + 32, digits, static_cast<std::size_t>(length));
    return datagram;
}

bool CQDMultiCastServ::Start() {
    try {
        auto sender = std::make_shared<Sender>();
        auto thread = std::make_unique<qds::QDThread>();
        std::lock_guard<std::mutex> hold(m_mutex);
        sender->paced = m_paced;
        m_threads.reserve(m_threads.size() + 1);
        if (!thread->Start([this, sender] { MCastThread(this, sender); })) return false;
        m_threads.emplace_back(std::move(thread), std::move(sender));
        return true;
    } catch (...) {
        return false;
    }
}

void CQDMultiCastServ::Stop() {
    decltype(m_threads) threads;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        threads.swap(m_threads);
    }
    for (auto& [thread, sender] : threads) {
        std::lock_guard<std::mutex> hold(sender->mutex);
        sender->stop.store(true);
        sender->wake.notify_all();
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    for (auto& [thread, sender] : threads) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!thread->Join(left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0)) {
            QD_LOG(QD_LOG_ERROR) << "CQDMultiCastServ::Stop() : thread did not end, abandoned.";
        }
    }
}

void CQDMultiCastServ::MCastThread(CQDMultiCastServ* service, const std::shared_ptr<Sender>& sender) {
    QD_ANNOUNCE_THREAD("CQDMultiCastServ::MCastThread");
    service->MCastTrans(*sender);
}

int CQDMultiCastServ::MCastTrans(Sender& sender) {
    QD_MCastParam param;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        param = m_param;
    }
    const Datagram datagram = BuildDatagram(param);
    qds::platform::Socket socket(qds::platform::OpenUdpSocket());
    if (!socket.Valid()) {
        QD_LOG(QD_LOG_ERROR) << "CQDMultiCastServ::MCastTrans error,errno=" << qds::platform::LastSocketError();
        return -1;
    }
    char address[sizeof param.address + 1] = {};
    std::memcpy(address, param.address, sizeof param.address);
    qds::platform::SockAddr destination{};
    qds::platform::MakeSockAddr(address, param.port, &destination);

    // The first datagram goes at once, then one every period + 1 seconds.
    // The wait ends early when the service stops.
    int32_t counter = 0;
    while (!sender.stop.load()) {
        if (counter == 0) qds::platform::SendTo(socket.Get(), datagram.data(), datagram.size(), destination);
        {
            std::unique_lock<std::mutex> hold(sender.mutex);
            const uint64_t step = ++sender.steps;
            if (sender.paced) {
                sender.wake.notify_all();
                sender.wake.wait(hold, [&] { return sender.stop.load() || sender.released >= step; });
            } else {
                sender.wake.wait_for(hold, std::chrono::milliseconds(1000), [&] { return sender.stop.load(); });
            }
        }
        if (++counter > m_period.load()) counter = 0;
    }
    return 0;
}

QD_EXTERN_C QD_API uint32_t QD_MCastParamSet(const QD_MCastParam* param) {
    if (param != nullptr) CQDMultiCastServ::Instance().SetParam(*param);
    return 0;
}

QD_EXTERN_C QD_API uint32_t QD_MCastServiceStart(void) {
    // Start fails only when the thread or its state could not be had.
    if (!CQDMultiCastServ::Instance().Start()) {
        QD_LOG(QD_LOG_ERROR) << "QD_MCastServiceStart() : thread start failed.";
        return QD_ERR_NO_MEMORY;
    }
    return 0;
}

QD_EXTERN_C QD_API uint32_t QD_MCastServiceStop(void) {
    CQDMultiCastServ::Instance().Stop();
    return 0;
}
