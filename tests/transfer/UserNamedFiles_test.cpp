// SPDX-License-Identifier: GPL-3.0-or-later
// Backup files and scripts under names the user gives: whatever stands there is read only when it is a
// regular file, never waited on, and names the next start would not bring back are refused.

#include "BackupFile.h"
#include "ScriptFile.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the read on a thread of its own. A read that waits on the FIFO is set free by opening the FIFO's
// other end, so that a fault fails the test instead of hanging it.
template <typename Result>
std::optional<Result> ReadWithin(const std::filesystem::path& fifo, std::function<Result()> read) {
    auto reading = std::async(std::launch::async, std::move(read));
    if (reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        return reading.get();
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    reading.wait();
    if (writer >= 0)
        ::close(writer);
    return std::nullopt;
}

std::unique_ptr<CVSPDataBasic> Port(const std::string& name) {
    auto port = std::make_unique<CVSPDataBasic>();
    port->PortName = name;
    port->PeerName = "127.0.0.1";
    return port;
}

const std::vector<std::string> NamesNotKept = {
    "ABC",
    "com5",
    "Com5",
    "",
    "COM1\\x",
    "COM1/x",
    "COM1\r",
    "COM1\n",
    "COM1\x1b[2J",
    "COM1\x7f",
    "COM" + std::string(62, '9'),
};

} // namespace

TEST(UserNamedFiles, AFifoIsRefusedAtOnceAsNoRegularFile) {
    TemporaryDirectory folder;
    const std::filesystem::path fifo = folder.Path() / "ports";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const auto backup = ReadWithin<backup_file::ReadResult>(fifo, [&] { return backup_file::Read(fifo); });
    ASSERT_TRUE(backup) << "reading the backup waited on the FIFO";
    EXPECT_EQ(backup->status, backup_file::ReadResult::OpenFailed);
    EXPECT_EQ(EnglishText(backup->Message()),
              "It is not a regular file: a FIFO, a device or a socket is never read or replaced.\n");

    const auto script = ReadWithin<script_file::ReadResult>(fifo, [&] { return script_file::Read(fifo); });
    ASSERT_TRUE(script) << "reading the script waited on the FIFO";
    EXPECT_EQ(script->status, script_file::ReadResult::OpenFailed);
    EXPECT_EQ(script->error, EINVAL);
}

TEST(UserNamedFiles, ABackupWithANameTheStoreCannotKeepIsRefusedByThatName) {
    for (const std::string& name : NamesNotKept) {
        SCOPED_TRACE(name);
        const auto good = Port("COM3");
        const auto bad = Port(name);
        const backup_file::Image image = backup_file::Build({good.get(), bad.get()});
        const backup_file::ReadResult read = backup_file::Parse(image.bytes.data(), image.bytes.size());
        EXPECT_EQ(read.status, backup_file::ReadResult::NameNotKept);
        EXPECT_TRUE(read.ports.empty());
        const std::string message = EnglishText(read.Message());
        EXPECT_EQ(message.rfind("The port name \"", 0), 0u) << message;
        EXPECT_NE(message.find("cannot be kept"), std::string::npos);
        EXPECT_EQ(message.find_first_of("\r\n\x1b"), std::string::npos) << "shown as it is";
    }
    for (const std::string& name :
         std::vector<std::string>{"COM3", "COMX", "COM", "COM" + std::string(61, '9')}) {
        const auto port = Port(name);
        const backup_file::Image image = backup_file::Build({port.get()});
        EXPECT_EQ(backup_file::Parse(image.bytes.data(), image.bytes.size()).status,
                  backup_file::ReadResult::Staged)
            << name;
    }
}

TEST(UserNamedFiles, AScriptWithANameTheStoreCannotKeepIsRefusedByThatName) {
    // A section begins at "[COM", so only such names reach the check.
    const std::vector<std::string> names = {"COM1\\x",  "COM1/x", "COM1\x1b",
                                            "COM1\x7f", "COM1\t", "COM" + std::string(62, '9')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const script_file::ReadResult read =
            script_file::Parse("[COM3]\r\nHostAddr=h\r\n[" + name + "]\r\nHostAddr=h\r\n");
        EXPECT_EQ(read.status, script_file::ReadResult::Refused);
        EXPECT_TRUE(read.ports.empty());
        const std::vector<std::string> messages = EnglishTexts(read.messages);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_NE(messages[0].find("cannot be kept"), std::string::npos);
        EXPECT_EQ(messages[1].find_first_of("\x1b\x7f\t"), std::string::npos) << "shown as it is";
        EXPECT_NE(messages[1].find("Script Error."), std::string::npos);
    }
}
