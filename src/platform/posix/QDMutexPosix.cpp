/*
 * Wraps one recursive pthread mutex: a thread that holds it can lock it again and must unlock it
 * as many times.
 */
#include <qds/QDMutex.h>

CQDMutexThreadBase::CQDMutexThreadBase() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CQDMutexThreadBase::~CQDMutexThreadBase() {
    pthread_mutex_destroy(&m_mutex);
}

int CQDMutexThreadBase::Lock() {
    pthread_mutex_lock(&m_mutex);
    return 0;
}

int CQDMutexThreadBase::UnLock() {
    pthread_mutex_unlock(&m_mutex);
    return 0;
}

int CQDMutexThreadBase::TryLock() {
    // A failed try of whatever cause comes back as QD_MUTEX_BUSY.
    return pthread_mutex_trylock(&m_mutex) == 0 ? 0 : QD_MUTEX_BUSY;
}

QD_NativeMutex& CQDMutexThreadBase::GetMutexType() {
    return m_mutex;
}
