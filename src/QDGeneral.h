// The process-wide registry: the stack instances under their ids, the
// transport mode, and the last-error word that QD_GetLastError reads.
#pragma once

#include <qds/QDErrors.h>
#include <qds/QDMutex.h>

#include <qds/QDTypes.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>

namespace qds {
// Process-wide; a failure that stores its code overwrites it, nothing
// resets it.
extern std::atomic<uint32_t> g_nLastError;
inline uint32_t StoreLastError(uint32_t code) {
    g_nLastError.store(code);
    return code;
}
} // namespace qds

class CQDStack;

class CQDGeneral {
public:
    static constexpr uint32_t kTransportTcp = 1;
    static constexpr uint32_t kTransportUdp = 2;

    // Created on first use, never destroyed.
    static CQDGeneral* Instance();

    // Starts the socket layer; 0 or QD_ERR_SOCKET_INIT (stored).
    uint32_t InitStack();
    // Stops it once; always 0.
    uint32_t CleanupStack();
    uint32_t GetTransportMode() const { return m_nTransportMode.load(); }
    // Instances made afterwards use this mode. No exported function calls
    // it; the tests do, to run the stack over TCP.
    void SetTransportMode(uint32_t mode) { m_nTransportMode.store(mode); }

    // The reply to a call naming an instance that does not exist: logs
    // "CQDGeneral::<method>() : instance <id> not find.".
    uint32_t InstanceNotFound(const char* method, uint32_t instanceId);

    uint32_t CreateInstance(const QD_LocalInfo* info, uint32_t* outInstanceId);
    uint32_t ReleaseInstance(uint32_t instanceId);
    // Whether the registry holds this stack under this id.
    bool IsRegistered(uint32_t instanceId, const CQDStack* stack);
    // The stack under the id, kept alive for the caller; null when none.
    std::shared_ptr<CQDStack> Find(uint32_t instanceId);

    // The pattern of every export that names an instance: find it, make the
    // export's own test, call the stack.
    template <class Call>
    uint32_t Forward(const char* method, uint32_t instanceId, bool argumentsOk, Call&& call);

private:
    CQDGeneral();
    uint32_t NextInstanceId();
    uint32_t InvalidParam(const char* method);
    uint32_t OutOfMemory(const char* method);

    std::atomic<uint32_t> m_nTransportMode{kTransportUdp};
    CQDMutexThread m_mtxStack; // guards m_mapStack and m_nInstanceId
    std::map<uint32_t, std::shared_ptr<CQDStack>> m_mapStack;
    uint32_t m_nInstanceId = 0;
    uint32_t m_nCreating = 0; // instances being created; guarded by m_mtxStack
};

// A shortage met on the way (std::bad_alloc, or std::length_error and
// std::system_error, which the standard library throws for the same want)
// ends the call with QD_ERR_NO_MEMORY, stored: no exception reaches the host.
template <class Call>
uint32_t CQDGeneral::Forward(const char* method, uint32_t instanceId, bool argumentsOk, Call&& call) {
    try {
        std::shared_ptr<CQDStack> stack = Find(instanceId);
        if (stack == nullptr) return InstanceNotFound(method, instanceId);
        if (!argumentsOk) return InvalidParam(method);
        return call(*stack);
    } catch (const std::exception&) {
        return OutOfMemory(method);
    }
}
