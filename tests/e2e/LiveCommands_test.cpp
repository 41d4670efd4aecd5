// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadlessProgram.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>

namespace {

// True when part occurs anywhere in text; an empty part always counts as found, since find of an
// empty string returns 0.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

// The commands on a running Tolvex, over its api.sock: they take effect at once.
class LiveCommandsTest : public HeadlessTest {
protected:
    // Order matters: base setup, then the supervision period, then start and readiness, and only
    // then the socket check; a socket still missing after 3000 ms skips every test of this fixture
    // rather than failing it.
    void SetUp() override {
        HeadlessTest::SetUp();
        SetSupervisionPeriod(500);
        ASSERT_TRUE(StartProgram());
        ASSERT_TRUE(WaitUntilReady());
        // A build whose Tolvex has no api.sock yet has nothing live to test.
        if (!WaitFor([&] { return std::filesystem::exists(RuntimeFolder() + "/api.sock"); }, 3000))
            GTEST_SKIP() << "this Tolvex has no api.sock";
    }
};

TEST_F(LiveCommandsTest, APortAddedChangedStoppedAndStartedMovesItsLinkAtOnce) {
    Descriptor first = ListenOn();
    Descriptor second = ListenOn();
    // Added without a name, the port is expected to print the name it was given, COM1, as its only
    // output line, with nothing on the error stream.
    CommandResult add = RunCommand(
        {"add", "--tcp-client", QString("127.0.0.1:%1").arg(LocalPortOf(first.Fd())), "--comment", "meter"});
    ASSERT_EQ(add.exitCode, 0) << add.errors;
    EXPECT_EQ(add.output, "COM1\n");
    EXPECT_EQ(add.errors, "");
    // The port is a client, so its link appears as a connection accepted on the first listener;
    // the reported state is then polled for up to 15000 ms.
    Descriptor peer = AcceptFrom(first, 15000);
    ASSERT_TRUE(peer.IsOpen());
    EXPECT_TRUE(WaitFor([&] { return LinkState("COM1") == "connected"; }, 15000));
    CVSPDataBasic stored;
    EXPECT_TRUE(ReadStoredPort("COM1", stored));

    CommandResult list = RunCommand({"list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(Contains(list.output, "STATE")) << list.output;
    EXPECT_TRUE(Contains(list.output, "[Connected]")) << list.output;

    // Retargeting a live port must both connect to the second listener and close the old
    // connection, which is why peer is awaited closed.
    CommandResult set =
        RunCommand({"set", "COM1", "--tcp-client", QString("127.0.0.1:%1").arg(LocalPortOf(second.Fd()))});
    EXPECT_EQ(set.exitCode, 0) << set.errors;
    Descriptor moved = AcceptFrom(second, 15000);
    EXPECT_TRUE(moved.IsOpen());
    EXPECT_TRUE(peer.WaitClosed(15000));

    // Stopping closes the current connection and status reports running false; starting again
    // connects to the second listener, so the target given by set persists across stop and start.
    EXPECT_EQ(RunCommand({"stop", "COM1"}).exitCode, 0);
    EXPECT_TRUE(moved.WaitClosed(15000));
    EXPECT_FALSE(StatusOf("COM1").value("running").toBool());
    EXPECT_EQ(RunCommand({"start", "COM1"}).exitCode, 0);
    Descriptor again = AcceptFrom(second, 15000);
    EXPECT_TRUE(again.IsOpen());
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(LiveCommandsTest, DeletingOnePortLeavesAnotherCarryingAndAHeldPortIsRefusedByName) {
    const int serverPort = FreeTcpPort();
    ASSERT_EQ(RunCommand({"add", "COM2", "--tcp-server", QString::number(serverPort)}).exitCode, 0);
    Descriptor listener = ListenOn();
    ASSERT_EQ(
        RunCommand({"add", "COM3", "--tcp-client", QString("127.0.0.1:%1").arg(LocalPortOf(listener.Fd()))})
            .exitCode,
        0);
    Descriptor peer = AcceptFrom(listener, 15000);
    ASSERT_TRUE(peer.IsOpen());
    ASSERT_TRUE(WaitForLink("COM2"));
    ASSERT_TRUE(WaitForLink("COM3"));
    // The test opens the serial side itself and polls status until it names an application, so the
    // delete below meets a port that is held.
    Descriptor application = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(application.IsOpen());
    ASSERT_TRUE(WaitFor([&] { return !StatusOf("COM3").value("application").isNull(); }, 15000));

    // A held port is refused with exit code 1 and an error led by the port's name, and its link
    // path stays in place.
    CommandResult refused = RunCommand({"delete", "COM3"});
    EXPECT_EQ(refused.exitCode, 1);
    // The window's text after the port's name, whatever line ends it has.
    EXPECT_TRUE(refused.errors.starts_with("COM3: You can't delete a virtual port which is using now."))
        << refused.errors;
    EXPECT_TRUE(Contains(refused.errors, "Please try again after stop using it.\n")) << refused.errors;
    EXPECT_TRUE(std::filesystem::exists(LinkPath("COM3")));

    EXPECT_EQ(RunCommand({"delete", "COM2"}).exitCode, 0);
    EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(LinkPath("COM2")); }, 15000));
    std::string received;
    EXPECT_TRUE(WaitFor(
        [&] {
            // Sent again on every poll and read into the same string, so the check passes as soon
            // as any copy crosses from the peer to the application.
            peer.Send("still here");
            application.ReadAvailable(received);
            return Contains(received, "still here");
        },
        15000));
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(LiveCommandsTest, BypassLogAndBaudEmulationSwitchLive) {
    for (const char* name : {"COM4", "COM5"})
        ASSERT_EQ(RunCommand({"add", name, "--tcp-client", "127.0.0.1:1"}).exitCode, 0);

    EXPECT_EQ(RunCommand({"bypass", "COM4", "COM5"}).exitCode, 0);
    EXPECT_EQ(StatusOf("COM4").value("bypass_partner").toString(), "COM5");
    // Clearing is asked of COM5 yet checked on COM4, so clearing either side removes the pair.
    EXPECT_EQ(RunCommand({"bypass", "--clear", "COM5"}).exitCode, 0);
    EXPECT_TRUE(StatusOf("COM4").value("bypass_partner").isNull());

    EXPECT_EQ(RunCommand({"log", "COM4", "on"}).exitCode, 0);
    EXPECT_TRUE(StatusOf("COM4").value("log").toBool());
    EXPECT_EQ(RunCommand({"baud-emulation", "COM4", "COM5", "on"}).exitCode, 0);
    EXPECT_TRUE(StatusOf("COM5").value("baud_emulation").toBool());

    CommandResult missing = RunCommand({"stop", "COM9"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(Contains(missing.errors, "COM9")) << missing.errors;
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(LiveCommandsTest, WatchTellsALinkThatDropsAndComesBackAndAnApplicationOpeningThePort) {
    Descriptor listener = ListenOn();
    QProcess watch;
    watch.setProcessEnvironment(ProgramEnvironment());
    // The watcher runs as its own process with the program's environment, and no port is added
    // until it writes Watching on its error stream.
    watch.start(TOLVEX_BINARY, {"watch", "--json"});
    ASSERT_TRUE(watch.waitForStarted(5000));
    std::string told;
    ASSERT_TRUE(WaitFor([&] {
        told += watch.readAllStandardError().toStdString();
        return Contains(told, "Watching");
    })) << told;
    std::string events;
    // Output accumulates in events across calls, so an event read while waiting for another still
    // counts later.
    const auto sawEvent = [&](const std::string& part) {
        return WaitFor(
            [&] {
                events += watch.readAllStandardOutput().toStdString();
                return Contains(events, part);
            },
            15000);
    };

    ASSERT_EQ(
        RunCommand({"add", "COM6", "--tcp-client", QString("127.0.0.1:%1").arg(LocalPortOf(listener.Fd()))})
            .exitCode,
        0);
    EXPECT_TRUE(sawEvent(R"("event":"port_added")")) << events;
    Descriptor peer = AcceptFrom(listener, 15000);
    ASSERT_TRUE(peer.IsOpen());
    EXPECT_TRUE(sawEvent(R"("state":"connected")")) << events;
    // Closing the peer drops the link and the client port dials the same listener again; two
    // connected events are required because events still holds the first.
    peer.Close();
    Descriptor back = AcceptFrom(listener, 15000);
    EXPECT_TRUE(back.IsOpen());
    EXPECT_TRUE(WaitFor(
        [&] {
            events += watch.readAllStandardOutput().toStdString();
            return Occurrences(events, R"("state":"connected")") >= 2;
        },
        15000))
        << events;
    ASSERT_TRUE(WaitForLink("COM6"));
    Descriptor application = OpenSerial(LinkPath("COM6"));
    EXPECT_TRUE(sawEvent(R"("event":"opened")")) << events;

    watch.terminate();
    watch.waitForFinished(5000);
    EXPECT_EQ(StopProgram(), 0);
}
