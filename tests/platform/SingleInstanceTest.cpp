// The per-user single-instance rule, with several "copies" inside one process (each object
// opens the lock on its own, so they exclude each other as separate processes would).
#include "WindowTestSupport.h"

#include "platform/desktop/SingleInstance.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

TEST(SingleInstance, SecondCopySignalsTheFirst) {
    SingleInstance first("Orvix_Quorvane");
    ASSERT_TRUE(first.Acquire(false));
    int activations = 0;
    ASSERT_TRUE(first.Listen([&] { ++activations; }));
    EXPECT_TRUE(first.LockPath().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));

    SingleInstance second("Orvix_Quorvane");
    EXPECT_FALSE(second.Acquire(false));
    EXPECT_TRUE(second.SignalRunningCopy());
    ASSERT_TRUE(RunUntil([&] { return activations == 1; }));

    // Another name is another program.
    SingleInstance other("Orvix_Other");
    EXPECT_TRUE(other.Acquire(false));
}

// Without a session runtime folder the lock and socket go to a folder only the user can enter,
// never straight into the shared temporary folder; a name planted there is passed over.
TEST(SingleInstance, WithoutARuntimeFolderAPrivateFolderHoldsTheNames) {
    QTemporaryDir tmp;
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    qunsetenv("XDG_RUNTIME_DIR");
    const QString own = tmp.path() + "/Orvix_A-" + QString::number(getuid());
    SingleInstance a("Orvix_A");
    EXPECT_EQ(a.LockPath(), own + "/Orvix_A.lock");
    EXPECT_EQ(QFileInfo(own).permissions().toInt() & 0x0077, 0) << "nobody else may enter";
    ASSERT_TRUE(a.Acquire(false));
    ASSERT_TRUE(a.Listen([] {}));

    QTemporaryDir elsewhere;
    const QString planted = tmp.path() + "/Orvix_B-" + QString::number(getuid());
    ASSERT_TRUE(QFile::link(elsewhere.path(), planted));
    SingleInstance b("Orvix_B");
    EXPECT_FALSE(b.LockPath().startsWith(planted)) << b.LockPath().toStdString();
    EXPECT_TRUE(b.Acquire(false));
}

TEST(SingleInstance, LeftoversOfACrashedCopyNeverBlock) {
    SingleInstance probe("Orvix_Quorvane");
    // A crashed copy leaves its lock file (unlocked: the kernel let go) and a published name that
    // leads to a socket nobody listens on.
    QFile lock(probe.LockPath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    ASSERT_EQ(::symlink("Orvix_Quorvane-999999.sock", QFile::encodeName(probe.SocketPath()).constData()), 0);

    SingleInstance next("Orvix_Quorvane");
    EXPECT_FALSE(next.SignalRunningCopy());
    ASSERT_TRUE(next.Acquire(false));
    int activations = 0;
    ASSERT_TRUE(next.Listen([&] { ++activations; }));
    SingleInstance later("Orvix_Quorvane");
    EXPECT_FALSE(later.Acquire(false));
    EXPECT_TRUE(later.SignalRunningCopy());
    ASSERT_TRUE(RunUntil([&] { return activations == 1; }));
}

TEST(SingleInstance, ACopyStartedWhileTheOldOneEndsKeepsTheRule) {
    ScopedManualClock c;
    auto old = std::make_unique<SingleInstance>("Orvix_Quorvane");
    ASSERT_TRUE(old->Acquire(false));
    int oldActivations = 0;
    ASSERT_TRUE(old->Listen([&] { ++oldActivations; }));

    // The sign-out's new copy starts although the old one still runs.
    SingleInstance renewed("Orvix_Quorvane");
    ASSERT_TRUE(renewed.Acquire(true));
    EXPECT_FALSE(renewed.HoldsLock());
    int newActivations = 0;
    ASSERT_TRUE(renewed.Listen([&] { ++newActivations; }));

    // A start now reaches the new copy.
    SingleInstance third("Orvix_Quorvane");
    EXPECT_FALSE(third.Acquire(false));
    EXPECT_TRUE(third.SignalRunningCopy());
    ASSERT_TRUE(RunUntil([&] { return newActivations == 1; }));
    EXPECT_EQ(oldActivations, 0);

    // The old copy ends; the new one takes the lock on its next try, and its socket survives the
    // old copy's shutdown.
    old.reset();
    c.clock.Advance(250);
    EXPECT_TRUE(renewed.HoldsLock());
    SingleInstance fourth("Orvix_Quorvane");
    EXPECT_FALSE(fourth.Acquire(false));
    EXPECT_TRUE(fourth.SignalRunningCopy());
    ASSERT_TRUE(RunUntil([&] { return newActivations == 2; }));
}

TEST(SingleInstance, AStartThatWinsTheLockStillYieldsToAListeningCopy) {
    // The new copy listens but has not got the lock yet when the old one is gone; a normal start
    // that happens to get the lock first must still see that a copy runs.
    SingleInstance listener("Orvix_Quorvane");
    {
        SingleInstance holder("Orvix_Quorvane");
        ASSERT_TRUE(holder.Acquire(false));
        ASSERT_TRUE(listener.Acquire(true));
        ASSERT_TRUE(listener.Listen([] {}));
    }
    SingleInstance racer("Orvix_Quorvane");
    EXPECT_FALSE(racer.Acquire(false));
    EXPECT_FALSE(racer.HoldsLock());
}

} // namespace
