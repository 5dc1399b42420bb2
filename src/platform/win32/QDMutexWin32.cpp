#include <qds/QDMutex.h>

#include <windows.h>

static_assert(sizeof(CRITICAL_SECTION) <= 40, "the storage in QDMutex.h holds one CRITICAL_SECTION");

namespace {
CRITICAL_SECTION* Native(unsigned char* storage) {
    return reinterpret_cast<CRITICAL_SECTION*>(storage);
}
} // namespace

CQDMutexThreadBase::CQDMutexThreadBase() : m_storage{} {
    InitializeCriticalSection(Native(m_storage));
}

CQDMutexThreadBase::~CQDMutexThreadBase() {
    DeleteCriticalSection(Native(m_storage));
}

int CQDMutexThreadBase::Lock() {
    EnterCriticalSection(Native(m_storage));
    return 0;
}

int CQDMutexThreadBase::UnLock() {
    LeaveCriticalSection(Native(m_storage));
    return 0;
}

int CQDMutexThreadBase::TryLock() {
    return TryEnterCriticalSection(Native(m_storage)) != 0 ? 0 : QD_MUTEX_BUSY;
}

QD_NativeMutex& CQDMutexThreadBase::GetMutexType() {
    return *Native(m_storage);
}
