/*
 * The library's lock classes, exported so that a host can use the same
 * ones. Both locks are re-entrant: the thread that holds one may take it
 * again and must release it as often. A lock is released by the thread
 * that took it. There is no promise of fairness or of a wait limit.
 */
#ifndef QDS_QDMUTEX_H
#define QDS_QDMUTEX_H

#ifndef __cplusplus
#error "<qds/QDMutex.h> is a C++ header"
#endif

#include "QDExport.h"

#if defined(_WIN32)
struct _RTL_CRITICAL_SECTION; // CRITICAL_SECTION, without bringing in <windows.h>
using QD_NativeMutex = _RTL_CRITICAL_SECTION;
#else
#include <pthread.h>
using QD_NativeMutex = pthread_mutex_t;
#endif

// Result of TryLock when another thread holds the lock.
constexpr int QD_MUTEX_BUSY = 10001;

class QD_API CQDMutexThreadBase {
public:
    // Waits until the lock is free or held by this thread, then takes it. 0.
    int Lock();
    // Releases the lock once. 0.
    int UnLock();
    // 0 when the lock was taken (also when this thread held it already),
    // QD_MUTEX_BUSY when another thread holds it. Never waits.
    int TryLock();
    // The platform lock underneath, for code that must hand it on.
    QD_NativeMutex& GetMutexType();
    // Locks are never copied: each object keeps its own lock in its own state.
    CQDMutexThreadBase& operator=(const CQDMutexThreadBase&) { return *this; }

protected:
    CQDMutexThreadBase();
    ~CQDMutexThreadBase();
    CQDMutexThreadBase(const CQDMutexThreadBase&) = delete;

private:
#if defined(_WIN32)
    alignas(8) unsigned char m_storage[40]; // a CRITICAL_SECTION
#else
    pthread_mutex_t m_mutex;
#endif
};

class QD_API CQDMutexThread : public CQDMutexThreadBase {
public:
    CQDMutexThread() = default;
    ~CQDMutexThread() = default;
};

class QD_API CQDMutexThreadRecursive : public CQDMutexThreadBase {
public:
    CQDMutexThreadRecursive() = default;
    ~CQDMutexThreadRecursive() = default;
};

// Holds a lock for its scope. Exported for CQDMutexThreadRecursive.
template <class TLock>
class CQDMutexGuardT {
public:
    explicit CQDMutexGuardT(TLock& lock);
    ~CQDMutexGuardT();
    CQDMutexGuardT(const CQDMutexGuardT&) = delete;
    CQDMutexGuardT& operator=(const CQDMutexGuardT&) = delete;

    // Takes the lock unless this guard already holds it. 0.
    int Lock();
    // Releases the lock once if this guard holds it; otherwise does nothing. 0.
    int UnLock();

private:
    TLock* m_pLock;
    int m_bLocked;
};

extern template class QD_API CQDMutexGuardT<CQDMutexThreadRecursive>;

#endif /* QDS_QDMUTEX_H */
