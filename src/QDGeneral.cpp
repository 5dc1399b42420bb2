#include "QDGeneral.h"

#include <qds/QDApi.h>

#include <new>

#include "base/QDTrace.h"
#include "platform/QDNet.h"

namespace qds {
std::atomic<uint32_t> g_nLastError{0};
} // namespace qds

CQDGeneral::CQDGeneral() {
    QD_LOG(QD_LOG_INFO) << "stack : "
                        << "ZIV_AZURA"
                        << " version : " << QDS_VERSION_TEXT << " compile : " << __DATE__ << " " << __TIME__;
}

CQDGeneral* CQDGeneral::Instance() {
    // Made in place, so that the first call of any export needs no memory.
    alignas(CQDGeneral) static unsigned char storage[sizeof(CQDGeneral)];
    static CQDGeneral* registry = new (storage) CQDGeneral();
    return registry;
}

uint32_t CQDGeneral::InitStack() {
    int result = qds::platform::StartSockets();
    if (result != 0) {
        QD_LOG(QD_LOG_ERROR) << "CQDGeneral::InitStack() : init WinSock failed! err=" << result << ".";
        return qds::StoreLastError(QD_ERR_SOCKET_INIT);
    }
    return 0;
}

uint32_t CQDGeneral::CleanupStack() {
    qds::platform::StopSockets();
    return 0;
}

uint32_t CQDGeneral::InstanceNotFound(const char* method, uint32_t instanceId) {
    QD_LOG(QD_LOG_ERROR) << "CQDGeneral::" << method << "() : instance " << instanceId << " not find.";
    return QD_ERR_INSTANCE_NOT_FOUND;
}

// ---- Exported functions ------------------------------------------------------

QD_EXTERN_C QD_API uint32_t QD_GetLastError(void) {
    return qds::g_nLastError.load();
}

QD_EXTERN_C QD_API uint32_t QD_InitStack(void) {
    return CQDGeneral::Instance()->InitStack();
}

QD_EXTERN_C QD_API uint32_t QD_CleanupStack(void) {
    return CQDGeneral::Instance()->CleanupStack();
}
