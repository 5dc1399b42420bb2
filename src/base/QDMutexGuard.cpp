#include <qds/QDMutex.h>

template <class TLock>
CQDMutexGuardT<TLock>::CQDMutexGuardT(TLock& lock) : m_pLock(&lock), m_bLocked(0) {
    Lock();
}

template <class TLock>
CQDMutexGuardT<TLock>::~CQDMutexGuardT() {
    UnLock();
}

template <class TLock>
int CQDMutexGuardT<TLock>::Lock() {
    // The lock is re-entrant but the guard releases it once, so a second
    // take would leave one level held after the guard is gone.
    if (m_bLocked == 0) {
        m_pLock->Lock();
        m_bLocked = 1;
    }
    return 0;
}

template <class TLock>
int CQDMutexGuardT<TLock>::UnLock() {
    if (m_bLocked != 0) {
        m_bLocked = 0;
        m_pLock->UnLock();
    }
    return 0;
}

template class CQDMutexGuardT<CQDMutexThreadRecursive>;
