// SPDX-License-Identifier: GPL-3.0-or-later
#include "CVSPLog.h"
#include "TemporaryDirectory.h"

#include <QDateTime>
#include <WaitFor.h>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The start of every entry header: CR LF, an opening bracket, a date and time with slashes and a
// dash, a space, then a number of one to three digits with no leading zero.
const std::string STAMP = R"(\r\n\[\d{4}/\d{2}/\d{2}-\d{2}:\d{2}:\d{2} (0|[1-9]\d{0,2}))";

// Binary mode keeps the CR LF pairs exactly as written.
std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file's content after the entry header that the pattern (the header's end) describes.
std::string BodyAfterHeader(const std::string& text, const std::string& headerEnd) {
    std::smatch match;
    // The pattern is anchored at the start of the text, so only the first entry counts. The header
    // ends where headerEnd matches, and the rest of the file is returned.
    std::regex header("^" + STAMP + headerEnd);
    if (!std::regex_search(text, match, header))
        return "<no header in: " + text.substr(0, 80) + ">";
    return match.suffix();
}

// Consecutive byte values from first, wrapping past 0xFF: Bytes(17) gives 0x41 to 0x51, the
// letters A to Q.
std::vector<unsigned char> Bytes(std::size_t count, unsigned char first = 0x41) {
    std::vector<unsigned char> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(first + i);
    return bytes;
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    // Sorted so the order does not depend on the directory listing.
    std::sort(files.begin(), files.end());
    return files;
}

// The name a file opened `secondsFromNow` later would get without a number after the time.
std::string NameAt(const char* prefix, const char* kind, int secondsFromNow) {
    // Uses the same pattern as the log's own names, from local time shifted by secondsFromNow.
    // Planting names for several seconds covers an opening that falls in any of them.
    const QString time = QDateTime::currentDateTime().addSecs(secondsFromNow).toString("yyyy-MM-dd_HH-mm-ss");
    return std::string("[ ") + prefix + " ] " + time.toStdString() + "_" + kind + ".log";
}

// Limits no test of files and names runs into.
constexpr CDataLogBudget::Limits Unbounded{std::size_t{1} << 40, std::size_t{1} << 40, 0};

// Members initialise in declaration order: the temporary directory first, then the folder path
// from it, then the log on that folder. The folder itself is only made when a log opens.
class VSPLogTest : public ::testing::Test {
protected:
    TemporaryDirectory directory;
    std::filesystem::path folder = directory.Path() / "Tolvex";
    CVSPLog log{folder};
};

TEST_F(VSPLogTest, FileNamesCarryPrefixAndOpeningTime) {
    // Both logs open in the same folder, with names built from the prefix, the time and the kind.
    ASSERT_EQ(log.OpenDataLog("COM7"), 0);
    ASSERT_EQ(log.OpenSystemLog("TOLVEX"), 0);
    EXPECT_EQ(log.DataLogPath().parent_path(), folder);
    EXPECT_TRUE(std::regex_match(log.DataLogPath().filename().string(),
                                 std::regex(R"(\[ COM7 \] \d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}_DATA\.log)")));
    EXPECT_TRUE(std::regex_match(log.SystemLogPath().filename().string(),
                                 std::regex(R"(\[ TOLVEX \] \d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}_SYS\.log)")));
    // Opening writes nothing; the first entry brings the first header.
    EXPECT_EQ(FileText(log.DataLogPath()), "");
}

TEST_F(VSPLogTest, DumpLinesByteForByte) {
    struct Case {
        std::vector<unsigned char> bytes;
        std::string body;
    };
    // 45 spaces fill the 15 hex columns that a one-byte last line lacks; each column is two hex
    // digits and a space.
    const std::string pad15(15 * 3, ' ');
    // A dump line shows up to 16 bytes in uppercase hex, pads the missing columns, then adds "| "
    // and the bytes as text. Bytes outside 0x20 to 0x7F appear as dots. 7 bytes leave 9 columns,
    // so 27 spaces; 6 bytes leave 10, so 30. An empty buffer gives a header with no lines.
    const Case cases[] = {
        {{}, ""},
        {Bytes(16), "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 | ABCDEFGHIJKLMNOP\r\n"},
        {Bytes(17), "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 | ABCDEFGHIJKLMNOP\r\n"
                    "51 " +
                        pad15 + "| Q\r\n"},
        {{'H', 'e', 'l', 'l', 'o', '\r', '\n'},
         "48 65 6C 6C 6F 0D 0A " + std::string(27, ' ') + "| Hello..\r\n"},
        {{0x7F, 0x20, 0x80, 0x00, 0xFF, 0x1F},
         "7F 20 80 00 FF 1F " + std::string(30, ' ') + "| \x7F ....\r\n"},
    };
    for (const Case& c : cases) {
        // Opening again for each case gives each case a file whose first entry is its own.
        ASSERT_EQ(log.OpenDataLog("COM3"), 0);
        ASSERT_EQ(log.DumpData(c.bytes.data(), c.bytes.size(), CVSPLog::TcpToVsp), 0);
        std::string count = std::to_string(c.bytes.size());
        // The TcpToVsp header reads "] - [TCP->VSP : n]", where n is the byte count.
        EXPECT_EQ(BodyAfterHeader(FileText(log.DataLogPath()), R"(\] - \[TCP->VSP : )" + count + R"(\]\r\n)"),
                  c.body)
            << c.bytes.size() << " bytes";
    }
}

// One entry of each kind in order: a sent dump, a dropped dump marked (DROPPED) with the TCP->VSP
// arrow, formatted text, then raw bytes. Text and raw entries put their body after the header with
// nothing added.
TEST_F(VSPLogTest, EntryHeadersOfEachKind) {
    ASSERT_EQ(log.OpenDataLog("COM3"), 0);
    const unsigned char byte = 'x';
    ASSERT_EQ(log.DumpData(&byte, 1, CVSPLog::VspToTcp), 0);
    ASSERT_EQ(log.DumpDropped(&byte, 1), 0);
    ASSERT_EQ(log.WriteDataText("[TCP] %s %d", "connected", 7), 0);
    ASSERT_EQ(log.WriteDataRaw("raw\r\n", 5), 0);
    // The one-byte dump line, escaped for the regex.
    const std::string line = "78 " + std::string(45, ' ') + "\\| x\\r\\n";
    EXPECT_TRUE(std::regex_match(FileText(log.DataLogPath()),
                                 std::regex(STAMP + R"(\] - \[VSP->TCP : 1\]\r\n)" + line + STAMP +
                                            R"(\] - \[TCP->VSP : 1\(DROPPED\)\]\r\n)" + line + STAMP +
                                            R"(\]\r\n\[TCP\] connected 7)" + STAMP + R"(\]\r\nraw\r\n)")))
        << FileText(log.DataLogPath());
}

TEST_F(VSPLogTest, ReturnValuesOfClosedOpenAndVanishedFiles) {
    // Every write returns -1 while its log is closed.
    EXPECT_EQ(log.WriteSystemText("nothing"), -1);
    EXPECT_EQ(log.WriteDataRaw("x", 1), -1);
    EXPECT_EQ(log.DumpData("x", 1, CVSPLog::VspToTcp), -1);
    EXPECT_EQ(log.DumpDropped("x", 1), -1);

    ASSERT_EQ(log.OpenSystemLog("TOLVEX"), 0);
    EXPECT_TRUE(log.IsSystemLogOpen());
    EXPECT_FALSE(log.IsDataLogOpen());
    // The data log stays closed when only the system log was opened.
    EXPECT_EQ(log.WriteDataText("still closed"), -1);
    EXPECT_EQ(log.WriteSystemText("%s", "text"), 0);

    std::filesystem::path path = log.SystemLogPath();
    std::filesystem::remove(path);
    // After the file is deleted, a write still reports 0, and no file appears at the old path.
    EXPECT_EQ(log.WriteSystemText("lost"), 0);
    EXPECT_FALSE(std::filesystem::exists(path));

    // Closing clears the path as well as the open state.
    log.CloseSystemLog();
    EXPECT_FALSE(log.IsSystemLogOpen());
    EXPECT_EQ(log.SystemLogPath(), std::filesystem::path());
    EXPECT_EQ(log.WriteSystemText("closed"), -1);
}

TEST_F(VSPLogTest, TextIsCutAtOneThousandTwentyFourCharacters) {
    ASSERT_EQ(log.OpenSystemLog("TOLVEX"), 0);
    std::string text;
    // 1500 two-byte characters make 3000 bytes. The cut counts characters, so 1024 of them, 2048
    // bytes, are kept.
    for (int i = 0; i < 1500; ++i)
        text += "\xC3\xA9"; // two bytes each
    ASSERT_EQ(log.WriteSystemText("%s", text.c_str()), 0);
    EXPECT_EQ(BodyAfterHeader(FileText(log.SystemLogPath()), R"(\]\r\n)"), text.substr(0, 2048));
}

TEST_F(VSPLogTest, DeletedFolderIsCreatedAgainByTheNextOpening) {
    // Each opening creates the folder again if it has gone.
    ASSERT_EQ(log.OpenDataLog("COM3"), 0);
    log.CloseDataLog();
    std::filesystem::remove_all(folder);
    ASSERT_EQ(log.OpenDataLog("COM3"), 0);
    EXPECT_TRUE(std::filesystem::exists(log.DataLogPath()));
}

TEST_F(VSPLogTest, OpeningWhereNoFolderCanBeReportsTheError) {
    // A regular file sits where a parent folder should be, so the folder cannot be made and the
    // opening returns ENOTDIR.
    std::ofstream(directory.Path() / "file") << "x";
    CVSPLog blocked(directory.Path() / "file" / "Tolvex");
    EXPECT_EQ(blocked.OpenSystemLog("TOLVEX"), ENOTDIR);
    EXPECT_FALSE(blocked.IsSystemLogOpen());
    EXPECT_EQ(blocked.WriteSystemText("x"), -1);
}

TEST_F(VSPLogTest, FilePastFiveMebibytesIsFollowedByANewOne) {
    ASSERT_EQ(log.OpenDataLog("COM3"), 0);
    const std::filesystem::path first = log.DataLogPath();
    // 5242880 bytes is 5 MiB; with its header, the first file passes that size after a single
    // write.
    const std::string filler(5242880, 'f');
    ASSERT_EQ(log.WriteDataRaw(filler.data(), filler.size()), 0);
    ASSERT_GT(std::filesystem::file_size(first), 5242880u);

    // The new file is named after the time of the rotation: wait until that name differs.
    ASSERT_TRUE(WaitFor(
        [&] {
            // Local time in the naming format. The wait ends once the first file's name no longer
            // contains the current second.
            std::string now = QDateTime::currentDateTime().toString("yyyy-MM-dd_HH-mm-ss").toStdString();
            return first.filename().string().find(now) == std::string::npos;
        },
        3000));
    const unsigned char byte = 0x42;
    // This write finds the file past the limit and goes to a new one.
    ASSERT_EQ(log.DumpData(&byte, 1, CVSPLog::TcpToVsp), 0);

    EXPECT_NE(log.DataLogPath(), first);
    // The first file holds the header, whose length is the offset of the first f, plus the filler,
    // and nothing more.
    EXPECT_EQ(std::filesystem::file_size(first), filler.size() + FileText(first).find('f'));
    EXPECT_NE(FileText(log.DataLogPath()).find("| B\r\n"), std::string::npos);
    EXPECT_EQ(FileText(log.DataLogPath()).find('f'), std::string::npos);
}

// A rotation in the same second as the opening must still lose nothing: every byte and both later
// entries are found across the folder.
TEST_F(VSPLogTest, RotationWithinOneSecondKeepsEveryEntry) {
    ASSERT_EQ(log.OpenSystemLog("TOLVEX"), 0);
    // One byte past 5 MiB, so the next write rotates.
    const std::string filler(5242881, 'z');
    ASSERT_EQ(log.WriteSystemRaw(filler.data(), filler.size()), 0);
    ASSERT_EQ(log.WriteSystemText("after"), 0);
    ASSERT_EQ(log.WriteSystemText("last"), 0);

    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        all += FileText(entry.path());
    EXPECT_EQ(std::count(all.begin(), all.end(), 'z'), 5242881);
    EXPECT_NE(all.find("after"), std::string::npos);
    EXPECT_NE(all.find("last"), std::string::npos);
}

TEST_F(VSPLogTest, EveryRotationStartsANewFileThatPassesTheLimitByOneWriteAtMost) {
    // Unbounded limits keep the rate and free-space rules out of this test.
    CVSPLog fast(folder, Unbounded);
    ASSERT_EQ(fast.OpenDataLog("COM3"), 0);
    const std::string chunk(1024 * 1024, 'd');
    constexpr int Chunks = 24;
    for (int i = 0; i < Chunks; ++i)
        ASSERT_EQ(fast.WriteDataRaw(chunk.data(), chunk.size()), 0);
    fast.CloseDataLog();

    const auto files = FilesIn(folder);
    // 24 MiB in files of at most 6 MiB needs at least 4 files.
    ASSERT_GE(files.size(), 4u); // 24 MiB in files of at most 6 MiB, however fast it went
    std::size_t total = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        // The limit, plus one chunk written while the file was still under it, plus room for a
        // header.
        EXPECT_LE(std::filesystem::file_size(file), 5242880u + chunk.size() + 64);
        // A rotation within the same second adds "_n" after the time.
        EXPECT_TRUE(std::regex_match(
            file.filename().string(),
            std::regex(R"(\[ COM3 \] \d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}(_\d+)?_DATA\.log)")));
        const std::string text = FileText(file);
        total += std::count(text.begin(), text.end(), 'd');
    }
    // No byte is lost across the rotations.
    EXPECT_EQ(total, Chunks * chunk.size());
}

TEST_F(VSPLogTest, AFileAlreadyThereIsNeverTruncatedOrFollowed) {
    // The folder is made first and kept private to its owner, so the log accepts it.
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0700);
    const std::filesystem::path victim = directory.Path() / "victim";
    std::ofstream(victim) << "victim's own text";
    // Whatever second the opening falls in, its plain name is taken: by a file of someone else's making or
    // a link to the victim.
    for (int second = 0; second < 5; ++second) {
        // Plain SYS names hold planted files, and plain DATA names are links to the victim.
        std::ofstream(folder / NameAt("TOLVEX", "SYS", second)) << "planted " << second;
        std::filesystem::create_symlink(victim, folder / NameAt("COM3", "DATA", second));
    }
    ASSERT_EQ(log.OpenSystemLog("TOLVEX"), 0);
    ASSERT_EQ(log.OpenDataLog("COM3"), 0);
    ASSERT_EQ(log.WriteSystemText("system entry"), 0);
    ASSERT_EQ(log.WriteDataText("data entry"), 0);

    // The victim behind the links keeps its text: the log neither followed nor truncated them.
    EXPECT_EQ(FileText(victim), "victim's own text");
    for (int second = 0; second < 5; ++second)
        EXPECT_EQ(FileText(folder / NameAt("TOLVEX", "SYS", second)), "planted " + std::to_string(second));
    for (const auto& path : {log.SystemLogPath(), log.DataLogPath()}) {
        EXPECT_FALSE(std::filesystem::is_symlink(path)) << path;
        // Both files got the "_1" name that follows the taken plain one.
        EXPECT_TRUE(std::regex_search(path.filename().string(), std::regex(R"(-\d{2}_1_(SYS|DATA)\.log$)")))
            << path;
    }
    EXPECT_NE(FileText(log.SystemLogPath()).find("system entry"), std::string::npos);
    EXPECT_NE(FileText(log.DataLogPath()).find("data entry"), std::string::npos);
}

// The log refuses a folder owned by another user and open to all, and a folder that is a symbolic
// link. Each refusal gives a matching error and message, and nothing is written there.
TEST_F(VSPLogTest, AFolderThatIsNotOursAloneIsNeverWrittenTo) {
    struct Case {
        const char* what;
        std::function<void()> plant;
        int error;
        const char* reason;
    };
    const std::filesystem::path elsewhere = directory.Path() / "elsewhere";
    const Case cases[] = {
        {"a folder of another user, open to all",
         [&] {
             std::filesystem::create_directory(folder);
             ::chmod(folder.c_str(), 0777);
             // The owner becomes uid and gid 65534, the user the expected reason names.
             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
         },
         EACCES, "it belongs to another user (uid 65534)"},
        {"a link to a private folder",
         [&] {
             std::filesystem::create_directory(elsewhere);
             ::chmod(elsewhere.c_str(), 0700);
             std::filesystem::create_directory_symlink(elsewhere, folder);
         },
         ELOOP, "it is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // chown to another user needs root, so that case is skipped otherwise.
        if (c.error == EACCES && ::geteuid() != 0) {
            std::fprintf(stderr, "skipped \"%s\": making a folder of another user needs root\n", c.what);
            continue;
        }
        // Each case starts from a folder path that does not exist.
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(elsewhere);
        c.plant();
        // canonical resolves the link, so the emptiness check looks at the real target.
        const std::filesystem::path planted = std::filesystem::canonical(folder);
        CVSPLog refused(folder);
        EXPECT_EQ(refused.OpenSystemLog("TOLVEX"), c.error);
        EXPECT_FALSE(refused.IsSystemLogOpen());
        EXPECT_NE(refused.FolderError().find("The logs folder \"" + folder.string() +
                                             "\" cannot be used: " + c.reason),
                  std::string::npos)
            << refused.FolderError();
        // Nothing was written into the refused folder.
        EXPECT_TRUE(std::filesystem::is_empty(planted));
    }
}

TEST_F(VSPLogTest, ADataLogThatCannotKeepUpLeavesEntriesOutAndSaysSo) {
    constexpr std::size_t Rate = 256 * 1024;
    // The limits are the rate per second, the amount at once and the disk space to leave free, as
    // the notice below spells them out.
    CVSPLog bounded(folder, {Rate, Rate, 0});
    ASSERT_EQ(bounded.OpenDataLog("COM3"), 0);
    const std::vector<unsigned char> bytes(16 * 1024, 0x55);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(bounded.DumpData(bytes.data(), bytes.size(), CVSPLog::TcpToVsp), 0);
    // The file may hold the amount at once, the rate over the elapsed time, and 80 KiB of slack.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // About 69 bytes of dump a line of 16: 200 entries are some 14 MiB, far past what the rate allows.
    EXPECT_LE(std::filesystem::file_size(bounded.DataLogPath()), Rate + seconds * Rate + 80 * 1024);

    // Once the rate allows an entry again, the log says what was left out before it.
    ASSERT_TRUE(WaitFor(
        [&] {
            // Small 16-byte entries keep trying until the rate admits one, and that entry comes
            // with a notice of what was left out.
            bounded.DumpData(bytes.data(), 16, CVSPLog::TcpToVsp);
            return FileText(bounded.DataLogPath()).find("[Data log]") != std::string::npos;
        },
        10000));
    EXPECT_TRUE(std::regex_search(
        FileText(bounded.DataLogPath()),
        std::regex(R"(\[Data log\] \d+ entries \(\d+ bytes\) were left out: a data log writes )"
                   R"(at most 256 KiB a second \(256 KiB at once\) and leaves 0 MiB of its disk free)")));
}

TEST_F(VSPLogTest, ADataLogNeverTakesItsDiskBelowTheFloor) {
    // A floor of 2^62 free bytes is beyond any disk, so every data entry is left out and the file
    // stays empty.
    CVSPLog bounded(folder, {std::size_t{1} << 40, std::size_t{1} << 40, std::uint64_t{1} << 62});
    ASSERT_EQ(bounded.OpenDataLog("COM3"), 0);
    const unsigned char byte = 0x42;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(bounded.DumpData(&byte, 1, CVSPLog::TcpToVsp), 0);
    EXPECT_EQ(std::filesystem::file_size(bounded.DataLogPath()), 0u);
    // The system log is not bounded: it holds what the program says about itself.
    ASSERT_EQ(bounded.OpenSystemLog("COM3"), 0);
    ASSERT_EQ(bounded.WriteSystemText("still written"), 0);
    EXPECT_GT(std::filesystem::file_size(bounded.SystemLogPath()), 0u);
}

// Two threads write 200 raw entries each, and every entry must come out whole.
TEST_F(VSPLogTest, EntriesOfTwoThreadsNeverInterleave) {
    ASSERT_EQ(log.OpenDataLog("COM3"), 0);
    auto writer = [&](char letter) {
        const std::string body(3000, letter);
        for (int i = 0; i < 200; ++i)
            log.WriteDataRaw(body.data(), body.size());
    };
    std::thread first(writer, 'a');
    std::thread second(writer, 'b');
    first.join();
    second.join();

    // Every entry is a header line and one whole body of a single letter.
    const std::string text = FileText(log.DataLogPath());
    int entries = 0;
    // Each entry starts at "\r\n[" and its body starts after the next "]\r\n". Bodies made only of
    // a or b contain neither, so the split is exact.
    for (std::size_t start = text.find("\r\n["); start != std::string::npos; ++entries) {
        std::size_t body = text.find("]\r\n", start) + 3;
        std::size_t next = text.find("\r\n[", body);
        std::string entry = text.substr(body, next == std::string::npos ? std::string::npos : next - body);
        ASSERT_TRUE(entry == std::string(3000, 'a') || entry == std::string(3000, 'b'))
            << "entry " << entries;
        start = next;
    }
    // 2 threads times 200 entries.
    EXPECT_EQ(entries, 400);
}

} // namespace
