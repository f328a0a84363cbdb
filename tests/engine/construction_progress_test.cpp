// The progress record: what rising and falling reports store, and how a pending cancel request is
// raised once.
#include <gtest/gtest.h>

#include <cstring>

#include "construction/construction_progress.h"

namespace {

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(0); }
    void TearDown() override { Reset(0); }
    static void Reset(int progress) {
        ProgressLock lock;
        lock->progress = progress;
        lock->total = 100;
        lock->cancelRequested = false;
    }
    static int Stored() {
        ProgressLock lock;
        return lock->progress;
    }
    static void RequestCancel() {
        ProgressLock lock;
        lock->cancelRequested = true;
    }
};

TEST_F(ProgressTest, RisingReportsStoreOneMore) {
    std::vector<int> stored;
    for (int value : {5, 10, 70, 75, 80}) {
        ReportProgress(value, 100);
        stored.push_back(Stored());
    }
    EXPECT_EQ(stored, (std::vector<int>{6, 11, 71, 76, 81}));
    // A new construction's first report goes back down to the value itself.
    ReportProgress(5, 100);
    EXPECT_EQ(Stored(), 5);
    // The placement's first row right after the pipeline's 11.
    Reset(11);
    SetProgress(10, 100);
    EXPECT_EQ(Stored(), 10);
    SetProgress(10, 100);
    EXPECT_EQ(Stored(), 10);
    SetProgress(40, 50);
    ProgressLock lock;
    EXPECT_EQ(lock->progress, 41);
    EXPECT_EQ(lock->total, 50);
}

TEST_F(ProgressTest, PendingCancelIsRaisedOnceAfterStoringTheReport) {
    RequestCancel();
    try {
        ReportProgress(70, 100);
        FAIL() << "no cancellation";
    } catch (const CancelException& e) {
        EXPECT_STREQ(e.what(), "Cancel request");
        EXPECT_NE(dynamic_cast<const std::logic_error*>(&e), nullptr);
    }
    EXPECT_EQ(Stored(), 71);
    EXPECT_NO_THROW(ReportProgress(75, 100));

    // SetProgress never raises; ThrowIfCancelled raises without touching the value.
    RequestCancel();
    EXPECT_NO_THROW(SetProgress(20, 100));
    EXPECT_THROW(ThrowIfCancelled(), CancelException);
    EXPECT_EQ(Stored(), 20);
    EXPECT_NO_THROW(ThrowIfCancelled());
    EXPECT_EQ(Stored(), 20);
}

TEST_F(ProgressTest, TheLockIsFreeAgainAfterACancellation) {
    RequestCancel();
    EXPECT_THROW(ReportProgress(5, 100), CancelException);
    // Taking the lock again would dead-lock if the throw had left it held.
    ProgressLock lock;
    EXPECT_FALSE(lock->cancelRequested);
}

} // namespace
