// SPDX-License-Identifier: GPL-3.0-or-later
#include "CRegistryDatabase.h"
#include "CRegistryStore.h"
#include "UserEnvironment.h"

#include <QProcess>
#include <WaitFor.h>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

// The whole file is read as bytes. A file that is missing gives an empty string.
std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program log, once the started program has opened it.
std::filesystem::path ProgramLogIn(const std::filesystem::path& folder) {
    // Passing an error_code makes a missing folder end the loop quietly, where the iterator would
    // otherwise throw.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename().string().starts_with("[ TOLVEX ] "))
            return entry.path();
    }
    // An empty path means the log has not been opened yet.
    return {};
}

class ProgramTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished(5000);
        }
    }

    // Starts the program and waits until its start sequence has run.
    void StartFirst() {
        first.start(TOLVEX_BINARY, {"--headless"});
        ASSERT_TRUE(first.waitForStarted(5000));
        // The log file appearing is the sign that the start sequence has run.
        ASSERT_TRUE(WaitFor([&] { return !ProgramLogIn(user.LogFolder()).empty(); }, 10000))
            << first.readAllStandardError().toStdString();
        ASSERT_EQ(first.state(), QProcess::Running);
    }

    // Either SIGTERM or SIGINT must lead to a normal exit with code 0.
    void StopFirstWith(int signalNumber) {
        ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), signalNumber), 0);
        ASSERT_TRUE(WaitFor([&] { return first.state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(first.exitCode(), 0);
    }

    UserEnvironment user;
    QProcess first;
};

TEST_F(ProgramTest, SecondStartIsRefusedWhileTheFirstRunsAndTheFirstEndsOnSigterm) {
    StartFirst();

    QProcess second;
    second.start(TOLVEX_BINARY, {"--headless"});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_NE(second.readAllStandardError().toStdString().find("An Tolvex is already running."),
              std::string::npos);
    EXPECT_EQ(first.state(), QProcess::Running);

    StopFirstWith(SIGTERM);
    CRegistryDatabase database(user.StoreFile());
    // After the exit, the TRAY option reads 1 from the store. The default of 7 would show up only
    // if the value were missing.
    EXPECT_EQ(database.ReadDword(std::string(CRegistryStore::RootKey) + "\\CONF", "TRAY", 7), 1u);
}

TEST_F(ProgramTest, UnreadableStoreIsReportedLeftAloneAndTheProgramRunsOn) {
    // The store file is made of 4096 copies of one byte, which the program cannot read as a store.
    const std::string garbage(4096, '\x5A');
    std::filesystem::create_directories(user.StoreFile().parent_path());
    std::ofstream(user.StoreFile(), std::ios::binary) << garbage;

    StartFirst();
    StopFirstWith(SIGINT);

    // The store's path must be named both in the program log and on standard error. The file
    // itself must be left exactly as it was.
    EXPECT_NE(FileText(ProgramLogIn(user.LogFolder())).find(user.StoreFile().string()), std::string::npos);
    EXPECT_NE(first.readAllStandardError().toStdString().find(user.StoreFile().string()), std::string::npos);
    EXPECT_EQ(FileText(user.StoreFile()), garbage);
}

} // namespace
