// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopbackKit.h"
#include "UserEnvironment.h"

#include <QProcess>
#include <WaitFor.h>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The program as systemd starts it with its standard error on the journal: JOURNAL_STREAM names that
// stream's device and inode, which a shell works out for the pipe the test reads.
void StartWithJournalStream(QProcess& program, const char* stream) {
    // With no stream given, the shell sets JOURNAL_STREAM to the device and inode of its own
    // standard error, the pipe the test reads. stat -L follows the /proc link to that pipe.
    const QString setStream = stream ? QString("JOURNAL_STREAM=%1").arg(stream)
                                     : QString("JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2)");
    // "$0" is TOLVEX_BINARY, given after the script. exec replaces the shell, so processId() is
    // the program itself and the SIGTERM below reaches it.
    program.start("/bin/sh",
                  {"-c", setStream + " && export JOURNAL_STREAM && exec \"$0\" --headless", TOLVEX_BINARY});
}

TEST(JournalLines, EachLineHasItsPriorityOnTheJournalAndIsPlainElsewhere) {
    struct Case {
        const char* what;
        const char* stream; // nullptr: the stream standard error really is
        std::string error, warning, info;
    };
    // When standard error really is the journal, each line starts with its priority: <3> for
    // errors, <4> for warnings and <6> for information. When JOURNAL_STREAM names another stream,
    // there is no prefix.
    const Case cases[] = {
        {"standard error is the journal", nullptr, "<3>", "<4>", "<6>"},
        {"JOURNAL_STREAM names another stream", "1:1", "", "", ""},
    };
    for (const Case& test : cases) {
        UserEnvironment user;
        // Nothing listens on this port, so the program's connection to it is refused and it
        // reports the refusal as a warning.
        const int closedPort = FreeTcpPort();
        QProcess add;
        add.start(TOLVEX_BINARY, {"add", "COM5", "--tcp-client", QString("127.0.0.1:%1").arg(closedPort)});
        ASSERT_TRUE(add.waitForFinished(20000));
        ASSERT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();

        QProcess program;
        StartWithJournalStream(program, test.stream);
        std::string told;
        const std::string refused =
            test.warning + "COM5 -> 127.0.0.1:" + std::to_string(closedPort) + ": [111] Connection refused";
        EXPECT_TRUE(WaitFor(
            [&] {
                told += program.readAllStandardError().toStdString();
                return told.find(refused) != std::string::npos;
            },
            20000))
            << test.what << ": " << told;
        EXPECT_NE(
            told.find(test.info + "COM5: port " + (user.RuntimeFolder() / "tolvex" / "COM5").string() + "\n"),
            std::string::npos)
            << test.what << ": " << told;

        // On a plain stream no line may carry a priority prefix, so no "<" may appear anywhere in
        // the output.
        if (test.stream) {
            EXPECT_EQ(told.find('<'), std::string::npos) << test.what << ": " << told;
        }

        QProcess second;
        StartWithJournalStream(second, test.stream);
        ASSERT_TRUE(second.waitForFinished(20000));
        const std::string secondTold = second.readAllStandardError().toStdString();
        // rfind(..., 0) == 0 holds only when the second instance's output starts with the refusal
        // line, carrying the error priority when that applies.
        EXPECT_EQ(secondTold.rfind(test.error + "An Tolvex is already running.\n", 0), 0u)
            << test.what << ": " << secondTold;

        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        EXPECT_TRUE(program.waitForFinished(20000)) << test.what;
    }
}

} // namespace
