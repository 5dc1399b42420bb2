#include <gtest/gtest.h>
#include <qds/QDMutex.h>

#include <atomic>
#include <thread>

namespace {

using Guard = CQDMutexGuardT<CQDMutexThreadRecursive>;

// What another thread's TryLock gives while the lock is in its present state.
template <class TLock>
int TryFromOtherThread(TLock& lock) {
    int result = -1;
    std::thread([&] {
        result = lock.TryLock();
        if (result == 0) lock.UnLock();
    }).join();
    return result;
}

template <class TLock>
void ExpectReentrant() {
    TLock lock;
    EXPECT_EQ(TryFromOtherThread(lock), 0);
    EXPECT_EQ(lock.Lock(), 0);
    EXPECT_EQ(lock.TryLock(), 0); // held by this thread: taken again
    EXPECT_EQ(lock.Lock(), 0);
    EXPECT_EQ(lock.UnLock(), 0);
    EXPECT_EQ(lock.UnLock(), 0);
    EXPECT_EQ(TryFromOtherThread(lock), QD_MUTEX_BUSY); // one level still held
    EXPECT_EQ(lock.UnLock(), 0);
    EXPECT_EQ(TryFromOtherThread(lock), 0);
}

TEST(QDMutex, BothClassesAreReentrantAndTryLockNeverWaits) {
    ExpectReentrant<CQDMutexThread>();
    ExpectReentrant<CQDMutexThreadRecursive>();
    EXPECT_EQ(QD_MUTEX_BUSY, 10001);
}

TEST(QDMutex, AssignmentKeepsEachObjectsOwnLock) {
    CQDMutexThread held;
    CQDMutexThread fresh;
    held.Lock();
    fresh = held;
    EXPECT_EQ(TryFromOtherThread(fresh), 0);
    EXPECT_EQ(TryFromOtherThread(held), QD_MUTEX_BUSY);
    held.UnLock();
}

TEST(QDMutexGuard, ReleasesExactlyWhatItHolds) {
    CQDMutexThreadRecursive lock;
    {
        Guard guard(lock);
        EXPECT_EQ(TryFromOtherThread(lock), QD_MUTEX_BUSY);
        EXPECT_EQ(guard.Lock(), 0); // ignored: the guard holds the lock already
        EXPECT_EQ(guard.UnLock(), 0);
        EXPECT_EQ(TryFromOtherThread(lock), 0);
        EXPECT_EQ(guard.UnLock(), 0); // holds nothing: changes nothing
        lock.Lock();                  // a level of this thread's own
    }
    // The guard released nothing at destruction that it did not hold.
    EXPECT_EQ(TryFromOtherThread(lock), QD_MUTEX_BUSY);
    lock.UnLock();
    { Guard guard(lock); }
    EXPECT_EQ(TryFromOtherThread(lock), 0);
}

TEST(QDMutexGuard, ExcludesOtherThreads) {
    CQDMutexThreadRecursive lock;
    long counter = 0; // guarded by lock; TSan sees any unguarded access
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            Guard guard(lock);
            if (inside.fetch_add(1) != 0) overlapped = true;
            ++counter;
            inside.fetch_sub(1);
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, 6000);
}

} // namespace
