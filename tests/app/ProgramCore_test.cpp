// SPDX-License-Identifier: GPL-3.0-or-later
#include "CCollectingNotifier.h"
#include "CProgramCore.h"
#include "CStartSequence.h"
#include "UserEnvironment.h"

#include <WaitFor.h>
#include <gtest/gtest.h>

namespace {

// The exit deletes every port: a load job must never find them gone under it, and an exit asked for twice
// while it runs is one exit.
TEST(ProgramCore, AnExitAskedForWhileAJobRunsWaitsForItsEndAndRunsOnce) {
    UserEnvironment user;
    CStartSequence start;
    ASSERT_TRUE(start.Run());
    CVSPDataBasic port;
    port.PortName = "COM3";
    port.VspMode = PortMode::TcpServer;
    port.LocalPort = 0;
    start.Store().SavePort(port);
    CCollectingNotifier notifier;
    CProgramCore core(start, notifier);
    CPortEngine& engine = core.Engine();

    int exitsWithoutJob = 0;
    core.ExitWhenNoJobRuns([&] { ++exitsWithoutJob; });
    EXPECT_EQ(exitsWithoutJob, 1) << "with no job the exit runs at once";

    bool ended = false;
    QObject::connect(&engine, &CPortEngine::ExitFinished, [&] { ended = true; });
    engine.Start();
    ASSERT_TRUE(engine.JobInProgress());
    int exits = 0;
    bool jobRanAtExit = true;
    const auto exit = [&] {
        ++exits;
        jobRanAtExit = engine.JobInProgress();
        engine.DeleteAllAtExit();
    };
    core.ExitWhenNoJobRuns(exit);
    core.ExitWhenNoJobRuns(exit);
    EXPECT_EQ(exits, 0);
    ASSERT_TRUE(WaitFor([&] { return ended; }, 10000));
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(jobRanAtExit);
}

} // namespace
