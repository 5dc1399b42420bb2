// The process-wide registry: the stack instances under their ids, the
// transport mode, and the last-error word that QD_GetLastError reads.
#pragma once

#include <qds/QDErrors.h>
#include <qds/QDMutex.h>

#include <atomic>
#include <cstdint>

namespace qds {
// Process-wide; a failure that stores its code overwrites it, nothing
// resets it.
extern std::atomic<uint32_t> g_nLastError;
inline uint32_t StoreLastError(uint32_t code) {
    g_nLastError.store(code);
    return code;
}
} // namespace qds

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
    uint32_t GetTransportMode() const { return m_nTransportMode; }

    // The reply to a call naming an instance that does not exist: logs
    // "CQDGeneral::<method>() : instance <id> not find.".
    uint32_t InstanceNotFound(const char* method, uint32_t instanceId);

private:
    CQDGeneral();

    uint32_t m_nTransportMode = kTransportUdp;
    CQDMutexThread m_mtxStack; // guards the instance map and the id counter
    uint32_t m_nInstanceId = 0;
};
