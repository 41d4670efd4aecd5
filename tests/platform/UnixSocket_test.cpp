// SPDX-License-Identifier: GPL-3.0-or-later
#include "LittleEndian.h"
#include "TemporaryDirectory.h"
#include "UnixSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// lstat reports a symbolic link itself, not its target; a missing path gives 0, which no S_IS*
// test accepts.
mode_t ModeOf(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

TEST(UnixSocketTest, AnAddressIsGivenOnlyForAPathThatFits) {
    // A path fits only if its bytes and the terminating NUL fit in sun_path: room−1 characters fit
    // and room do not. An empty path is refused.
    const std::size_t room = sizeof sockaddr_un{}.sun_path;
    const struct {
        std::string path;
        bool fits;
    } cases[] = {
        {"", false},
        {"/run/a.sock", true},
        {"/" + std::string(room - 2, 'x'), true},
        {"/" + std::string(room - 1, 'x'), false},
    };
    for (const auto& c : cases) {
        const std::optional<sockaddr_un> address = UnixSocketAddress(c.path);
        ASSERT_EQ(address.has_value(), c.fits) << c.path.size();
        if (address) {
            EXPECT_EQ(address->sun_family, AF_UNIX);
            EXPECT_EQ(std::string(address->sun_path), c.path);
        }
    }
}

// Closing a bound socket leaves its file behind; binding again, even with another socket type,
// replaces it and applies the mode asked for, 0600 here rather than the first 0644.
TEST(UnixSocketTest, BindReplacesALeftSocketWithTheModeAskedFor) {
    TemporaryDirectory folder;
    const std::filesystem::path path = folder.Path() / "left.sock";
    const BoundUnixSocket left = BindUnixSocket(SOCK_DGRAM, path, 0644);
    ASSERT_GE(left.fd, 0) << left.error;
    ::close(left.fd);

    const BoundUnixSocket bound = BindUnixSocket(SOCK_STREAM, path, S_IRUSR | S_IWUSR);
    ASSERT_GE(bound.fd, 0) << bound.error;
    EXPECT_TRUE(S_ISSOCK(ModeOf(path)));
    EXPECT_EQ(ModeOf(path) & 0777, static_cast<mode_t>(0600));
    ::close(bound.fd);
}

// A regular file at the path is never removed: the bind fails with EADDRINUSE and the file stays
// regular.
TEST(UnixSocketTest, BindLeavesAnythingButASocketAlone) {
    TemporaryDirectory folder;
    const std::filesystem::path path = folder.Path() / "someone.else";
    std::ofstream(path) << "kept";

    const BoundUnixSocket bound = BindUnixSocket(SOCK_DGRAM, path, 0600);
    EXPECT_EQ(bound.fd, -1);
    EXPECT_EQ(bound.error, EADDRINUSE);
    EXPECT_TRUE(S_ISREG(ModeOf(path)));

    // A 201-character path is longer than sun_path, so it fails with ENAMETOOLONG.
    const BoundUnixSocket tooLong = BindUnixSocket(SOCK_DGRAM, "/" + std::string(200, 'x'), 0600);
    EXPECT_EQ(tooLong.fd, -1);
    EXPECT_EQ(tooLong.error, ENAMETOOLONG);
}

TEST(LittleEndianTest, WordsRoundTripLowByteFirst) {
    std::vector<unsigned char> bytes;
    // Low byte first: 0xBEEF gives EF BE, and 0x12345678 gives 78 56 34 12; Read32 at offset 2
    // skips the 16-bit word.
    little_endian::Append16(bytes, 0xBEEF);
    little_endian::Append32(bytes, 0x12345678);
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0xEF, 0xBE, 0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(little_endian::Read16(bytes.data()), 0xBEEF);
    EXPECT_EQ(little_endian::Read32(bytes.data() + 2), 0x12345678u);

    std::string text(4, '\0');
    // The 0xFE and 0xFF bytes check that bytes with the high bit set survive being kept in char
    // storage.
    little_endian::Write32(text, 0, 0xFF0000FEu);
    EXPECT_EQ(little_endian::Read32(reinterpret_cast<const unsigned char*>(text.data())), 0xFF0000FEu);
}

} // namespace
