// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupFile.h"
#include "Crc16.h"
#include "PortFields.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Reads a little-endian 16-bit value, with the byte at at as the low half: bytes {0x34, 0x12} give
// 0x1234.
uint16_t Get16(const std::vector<uint8_t>& bytes, std::size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Joins two little-endian halves with the lower address as the low half, so bytes 0x04 0x03 0x02
// 0x01 read as 0x01020304.
uint32_t Get32(const std::vector<uint8_t>& bytes, std::size_t at) {
    return Get16(bytes, at) | (static_cast<uint32_t>(Get16(bytes, at + 2)) << 16);
}

// Takes a 32-bit value so Set32 can pass value >> 16 as it is; the casts keep only the low 16
// bits.
void Set16(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Set32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
    Set16(bytes, at, value);
    Set16(bytes, at + 2, value >> 16);
}

// Makes the element and file checks right again after a test changed bytes inside.
void Reseal(std::vector<uint8_t>& bytes, std::size_t elementAt, std::size_t elementLength) {
    // An element of fewer than 8 bytes cannot hold its 6-byte head and 2-byte check, so only the
    // file check is redone. Callers also pass 0 for a length they no longer trust. Otherwise the
    // last two bytes of the element get the Crc16 of every element byte before them.
    if (elementLength >= 8)
        Set16(bytes, elementAt + elementLength - 2, Crc16(bytes.data() + elementAt, elementLength - 2));
    // The file check sits in the last two bytes and covers everything from offset 8 up to it, size
    // - 10 bytes in all, so the 8-byte file head lies outside it. It is computed last because it
    // covers the element check just written.
    Set16(bytes, bytes.size() - 2, Crc16(bytes.data() + 8, bytes.size() - 10));
}

// Every other field keeps its CVSPDataBasic default, which the byte layouts expected below depend
// on.
std::unique_ptr<CVSPDataBasic> Port(const std::string& name) {
    auto port = std::make_unique<CVSPDataBasic>();
    port->PortName = name;
    return port;
}

// The check is non-fatal, so a test whose port Build calls oversized is reported and still goes on
// with whatever bytes Build returned.
std::vector<uint8_t> ImageOf(const std::vector<const PortSettings*>& ports) {
    backup_file::Image image = backup_file::Build(ports);
    EXPECT_TRUE(image.oversizedPort.empty());
    return image.bytes;
}

// Parses from memory, so these checks need no file on disk.
backup_file::ReadResult::Status StatusOf(const std::vector<uint8_t>& bytes) {
    return backup_file::Parse(bytes.data(), bytes.size()).status;
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own folder named after the process id and the test, so parallel processes and
// tests never share files; TearDown removes the folder again.
class BackupFolder : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = std::filesystem::temp_directory_path() /
                   ("tolvex-backup-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything a killed earlier run with the same process id and test name left behind.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path m_folder;
};

} // namespace

// The empty string pins what Crc16 returns for zero bytes of input.
TEST(Crc16, KnownCheckValues) {
    const struct {
        std::string text;
        uint16_t crc;
    } cases[] = {{"123456789", 0xE5CC}, {"abc", 0x8CDA}, {"", 0x1D0F}};
    for (const auto& c : cases)
        EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()), c.crc) << c.text;
}

// The file head is a 32-bit total size, a 16-bit zero and a 16-bit entry count. Each entry has a
// 32-bit row index and a 32-bit byte count of its elements, the elements follow, and the file ends
// in a 2-byte check. A one-port file is therefore 8 + 8 + elementBytes + 2 bytes long.
TEST(BackupImage, OnePortNamedCom3HasTheElementLayoutReadersExpect) {
    auto port = Port("COM3");
    const std::vector<uint8_t> bytes = ImageOf({port.get()});

    EXPECT_EQ(Get32(bytes, 0), bytes.size());
    EXPECT_EQ(Get16(bytes, 4), 0);
    EXPECT_EQ(Get16(bytes, 6), 1);
    EXPECT_EQ(Get32(bytes, 8), 0u); // the row index
    const uint32_t elementBytes = Get32(bytes, 12);
    EXPECT_EQ(bytes.size(), 10 + 8 + elementBytes);
    EXPECT_EQ(Get16(bytes, bytes.size() - 2), Crc16(bytes.data() + 8, bytes.size() - 10));

    // Each element is type, total length and padding (16 bits each), then its value and padding,
    // then the check. A length of 8 is an empty value (6 + 2). PortName COM3 is 6 + 4 + 2 = 12
    // with no padding, and a one-byte value is 6 + 1 + 3 padding + 2 = 12. Type 16 comes between
    // 10 and 11, so the order is not by type number.
    const struct {
        uint16_t type, length, padding;
    } expected[] = {{1, 12, 0}, {2, 8, 0},   {3, 12, 3},  {4, 12, 3},  {5, 12, 3},  {6, 12, 3},
                    {7, 12, 3}, {8, 8, 0},   {9, 12, 3},  {10, 12, 0}, {16, 12, 0}, {11, 12, 0},
                    {12, 8, 0}, {13, 12, 0}, {14, 12, 0}, {15, 12, 3}};
    std::size_t at = 16;
    for (const auto& element : expected) {
        ASSERT_LT(at, bytes.size());
        EXPECT_EQ(Get16(bytes, at), element.type);
        EXPECT_EQ(Get16(bytes, at + 2), element.length) << "type " << element.type;
        EXPECT_EQ(Get16(bytes, at + 4), element.padding) << "type " << element.type;
        EXPECT_EQ(Get16(bytes, at + element.length - 2), Crc16(bytes.data() + at, element.length - 2));
        at += element.length;
    }
    EXPECT_EQ(at, 16 + elementBytes);
    // The name starts at 22: the elements begin at 16, and the first element has a 6-byte head.
    EXPECT_EQ(std::string(bytes.begin() + 22, bytes.begin() + 26), "COM3");
}

// Every mode gets non-default options, so any field that is not written or not read back shows up
// as a mismatch. The trip goes through a real file.
TEST_F(BackupFolder, PortsOfEveryModeWithAllOptionsComeBackAsTheyWere) {
    auto client = Port("COM3");
    client->PortComments = "line 1: näher";
    client->SSLUse = true;
    client->LogData = true;
    client->Sync = true;
    client->PeerName = "converter.example";
    client->PeerIp = htonl(0x0A000005);
    client->PeerPort = 4001;
    client->AutoStart = false;
    client->KeepAlive = false;
    client->TlsTrust = "/etc/tolvex/converters-ca.pem";
    client->TlsServerName = "converter.example";
    auto server = Port("COM10");
    server->VspMode = PortMode::TcpServer;
    server->TcpServerType = ServerFamily::IPv6;
    server->TelComUse = true;
    server->LogSystem = true;
    server->LocalPort = 65534;
    server->StrictBaudrate = true;
    server->Bypass = true;
    server->BypassPortName = "COM200";
    server->FarEndDataBits = 7;
    server->FarEndParity = 3;
    server->LocalAddr = "::1";
    auto udp = Port("COM200");
    udp->VspMode = PortMode::Udp;
    udp->PeerName = "239.1.2.3";
    udp->PeerPort = 5000;
    udp->LocalPort = 5001;
    udp->Bypass = true;
    udp->BypassPortName = "COM10";
    udp->LocalAddr = "127.0.0.1";
    const std::vector<const PortSettings*> ports = {client.get(), server.get(), udp.get()};

    const std::string path = (m_folder / "ports.vsp").string();
    ASSERT_EQ(backup_file::Write(path, ImageOf(ports)), 0);
    backup_file::ReadResult read = backup_file::Read(path);
    // Staged is the status that carries ports. On failure, the message shows the reason.
    ASSERT_EQ(read.status, backup_file::ReadResult::Staged) << EnglishText(read.Message());
    ASSERT_EQ(read.ports.size(), ports.size());
    for (std::size_t index = 0; index < ports.size(); ++index) {
        const PortSettings& was = *ports[index];
        const CVSPDataBasic& back = *read.ports[index];
        EXPECT_EQ(back.PortName, was.PortName);
        EXPECT_EQ(back.PortComments, was.PortComments);
        EXPECT_EQ(back.SSLUse, was.SSLUse);
        EXPECT_EQ(back.LogData, was.LogData);
        EXPECT_EQ(back.LogSystem, was.LogSystem);
        EXPECT_EQ(back.Sync, was.Sync);
        EXPECT_EQ(back.Bypass, was.Bypass);
        EXPECT_EQ(back.BypassPortName, was.BypassPortName);
        EXPECT_EQ(back.TelComUse, was.TelComUse);
        EXPECT_EQ(back.VspMode, was.VspMode);
        EXPECT_EQ(back.TcpServerType, was.TcpServerType);
        EXPECT_EQ(back.PeerIp, was.PeerIp);
        EXPECT_EQ(back.PeerName, was.PeerName);
        EXPECT_EQ(back.PeerPort, was.PeerPort);
        EXPECT_EQ(back.LocalPort, was.LocalPort);
        EXPECT_EQ(back.StrictBaudrate, was.StrictBaudrate);
        EXPECT_EQ(back.FarEndDataBits, was.FarEndDataBits);
        EXPECT_EQ(back.FarEndParity, was.FarEndParity);
        EXPECT_EQ(back.LocalAddr, was.LocalAddr);
        EXPECT_EQ(back.TlsTrust, was.TlsTrust);
        EXPECT_EQ(back.TlsServerName, was.TlsServerName);
        EXPECT_EQ(back.AutoStart, was.AutoStart);
        EXPECT_EQ(back.KeepAlive, was.KeepAlive);
    }
    // The address goes out in network byte order.
    const std::vector<uint8_t> bytes = FileBytes(path);
    const std::vector<uint8_t> address = {10, 0, 0, 5};
    // Only the presence of the bytes anywhere in the file is checked, not their offset.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), address.begin(), address.end()), bytes.end());
}

TEST(BackupImage, AnyFlippedEntryByteIsDamageAndAWrongSizeIsNotOurFile) {
    auto port = Port("COM3");
    const std::vector<uint8_t> good = ImageOf({port.get()});
    // Bit 0 of every byte from offset 8 up to the file check is flipped in turn. The file check
    // covers exactly that range, so each change must read as Damaged rather than fail later in
    // parsing.
    for (std::size_t at = 8; at < good.size() - 2; ++at) {
        std::vector<uint8_t> bytes = good;
        bytes[at] ^= 0x01;
        ASSERT_EQ(StatusOf(bytes), backup_file::ReadResult::Damaged) << "byte " << at;
    }
    std::vector<uint8_t> bytes = good;
    // A size field one larger than the data gives NotOurFile, not Damaged, so the size is judged
    // before any check.
    Set32(bytes, 0, static_cast<uint32_t>(good.size() + 1));
    EXPECT_EQ(StatusOf(bytes), backup_file::ReadResult::NotOurFile);
    // Nine bytes whose size field says 10 are also not ours, and neither is no data at all.
    EXPECT_EQ(StatusOf({10, 0, 0, 0, 0, 0, 0, 0, 0x0F}), backup_file::ReadResult::NotOurFile);
    EXPECT_EQ(StatusOf({}), backup_file::ReadResult::NotOurFile);
}

TEST(BackupImage, LengthsThatDoNotFitAreRefusedAndNothingIsStaged) {
    auto first = Port("COM3");
    auto second = Port("COM4");
    const std::vector<uint8_t> good = ImageOf({first.get(), second.get()});
    const std::size_t entry = 8;
    const std::size_t element = entry + 8; // the PortName element of the first port
    // The first entry's element byte count, at offset 12.
    const uint32_t elementBytes = Get32(good, entry + 4);
    // Each case rewrites one 32- or 16-bit field. 2049 shows that 2048 bytes is the largest entry
    // accepted, and elementBytes - 4 ends the entry four bytes into its last element.
    const struct {
        const char* what;
        std::size_t at;
        int width;
        uint32_t value;
    } cases[] = {
        {"entry longer than the file", entry + 4, 32, 0x7FFFFFFF},
        {"entry above 2048 bytes", entry + 4, 32, 2049},
        {"entry cut inside an element", entry + 4, 32, elementBytes - 4},
        {"element shorter than its head", element + 2, 16, 7},
        {"element longer than its entry", element + 2, 16, 0xFFFF},
        {"padding larger than the element", element + 4, 16, 9},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        if (c.width == 32)
            Set32(bytes, c.at, c.value);
        else
            Set16(bytes, c.at, c.value);
        // Resealing makes both checks hold, so the refusal comes from the length rule and not from
        // Damaged. A length of up to 12 still fits the element, so its check is redone. A length
        // of 7 is under 8 and 0xFFFF becomes 0, so for those only the file check is redone.
        Reseal(bytes, element, Get16(bytes, element + 2) <= 12 ? Get16(bytes, element + 2) : 0);
        backup_file::ReadResult read = backup_file::Parse(bytes.data(), bytes.size());
        EXPECT_EQ(read.status, backup_file::ReadResult::ParseFailed) << c.what;
        // The second port is intact, yet a refused file stages no port at all.
        EXPECT_TRUE(read.ports.empty()) << c.what;
    }
}

TEST(BackupImage, AOneByteValueWithoutItsByteIsRefused) {
    auto port = Port("COM3");
    std::vector<uint8_t> bytes = ImageOf({port.get()});
    const std::size_t sslElement = 16 + 12 + 8; // after PortName (12) and PortComments (8)
    // Confirms that the SSL element, type 3, lies where the sum says before it is changed.
    ASSERT_EQ(Get16(bytes, sslElement), 3);
    Set16(bytes, sslElement + 4, 4); // padding 4: no value byte left
    // 12 = 6 head + 4 padding + 2 check, which leaves no byte for the value.
    Reseal(bytes, sslElement, 12);
    EXPECT_EQ(StatusOf(bytes), backup_file::ReadResult::ParseFailed);
}

TEST(BackupImage, AnEntryCountOtherThanTheEntriesIsRefused) {
    auto port = Port("COM3");
    std::vector<uint8_t> bytes = ImageOf({port.get()});
    // Offset 6 lies in the file head, outside the file check, so no Reseal is needed. The only
    // fault left is a count of 2 with one entry.
    Set16(bytes, 6, 2);
    backup_file::ReadResult read = backup_file::Parse(bytes.data(), bytes.size());
    EXPECT_EQ(read.status, backup_file::ReadResult::CountMismatch);
    EXPECT_TRUE(read.ports.empty());
}

TEST(BackupImage, ElementsOfANewerProgramAreSkipped) {
    auto port = Port("COM3");
    std::vector<uint8_t> bytes = ImageOf({port.get()});
    // The PortComments element, 8 bytes with an empty value, follows the 12-byte PortName element.
    // Retyping it to 99 and resealing makes an unknown but well-formed element.
    const std::size_t comment = 16 + 12;
    Set16(bytes, comment, 99);
    Reseal(bytes, comment, 8);
    backup_file::ReadResult read = backup_file::Parse(bytes.data(), bytes.size());
    ASSERT_EQ(read.status, backup_file::ReadResult::Staged);
    // Parsing carries on past the unknown element, and the port is still staged.
    EXPECT_EQ(read.ports[0]->PortName, "COM3");
}

// Older readers skip an element type they do not know, so the address must be one of its own after the
// original elements, and a port listening on every address must keep the original layout.
TEST(BackupImage, TheListenAddressIsAnElementOfItsOwnAfterTheOriginalOnes) {
    auto everywhere = Port("COM3");
    auto loopback = Port("COM3");
    loopback->LocalAddr = "127.0.0.1";
    const std::vector<uint8_t> original = ImageOf({everywhere.get()});
    const std::vector<uint8_t> bytes = ImageOf({loopback.get()});
    // This is where the original's file check began. In the longer image, the new element starts
    // here.
    const std::size_t end = original.size() - 2;
    ASSERT_EQ(bytes.size(), original.size() + 20);
    // The comparison starts at 16 because the file size and the entry's element count differ
    // between the two images.
    EXPECT_TRUE(std::equal(original.begin() + 16, original.begin() + end, bytes.begin() + 16));
    EXPECT_EQ(Get16(bytes, end), 19); // the listen address
    EXPECT_EQ(Get16(bytes, end + 2), 20);
    EXPECT_EQ(Get16(bytes, end + 4), 3);
    EXPECT_EQ(std::string(bytes.begin() + end + 6, bytes.begin() + end + 15), "127.0.0.1");
}

// The rows' bounds are what keeps a port inside its entry: any port the rules take can be backed up.
TEST(BackupImage, APortWithEveryTextAsLongAsItsRowAllowsFitsItsEntry) {
    auto port = Port("COM3");
    // Every text field is filled to its maxBytes and every number that has a setter to the top of
    // its range: the largest port the rules allow. ImageOf then expects Build to report no
    // oversized port.
    for (const port_fields::Field& field : port_fields::All()) {
        if (field.IsText())
            port.get()->*field.text = std::string(field.maxBytes, 'x');
        else if (field.number.set != nullptr)
            field.Set(*port, field.range.high);
    }
    const std::vector<uint8_t> image = ImageOf({port.get()});
    EXPECT_FALSE(image.empty());
}

TEST(BackupImage, APortTooLongForItsEntryIsNamedAndNothingIsBuilt) {
    auto port = Port("COM3");
    // A 2000-byte comment plus the other elements goes past the 2048-byte entry limit the length
    // cases rely on.
    port->PortComments.assign(2000, 'x');
    backup_file::Image image = backup_file::Build({port.get()});
    // Build is all or nothing: it returns no bytes at all, and it names the port by PortName.
    EXPECT_TRUE(image.bytes.empty());
    EXPECT_EQ(image.oversizedPort, "COM3");
}

TEST_F(BackupFolder, AFailedWriteLeavesTheEarlierFileAndNoTemporaryFile) {
    auto port = Port("COM3");
    const std::filesystem::path target = m_folder / "ports.vsp";
    { std::ofstream(target) << "earlier"; }
    // Write returns an errno value, with 0 meaning success. A missing folder gives ENOENT.
    EXPECT_EQ(backup_file::Write((m_folder / "missing" / "ports.vsp").string(), ImageOf({port.get()})),
              ENOENT);
    // Renaming onto a folder fails after the temporary file was written in full.
    std::filesystem::create_directory(m_folder / "folder.vsp");
    EXPECT_NE(backup_file::Write((m_folder / "folder.vsp").string(), ImageOf({port.get()})), 0);
    // Only ports.vsp and folder.vsp are here: the failed write left no temporary file beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 2);

    // A good write replaces the earlier text in full and still leaves only two entries in the
    // folder.
    ASSERT_EQ(backup_file::Write(target.string(), ImageOf({port.get()})), 0);
    EXPECT_EQ(FileBytes(target), ImageOf({port.get()}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 2);
}

TEST_F(BackupFolder, ReadingRefusesMissingFilesFoldersAndHugeFilesUnread) {
    backup_file::ReadResult missing = backup_file::Read((m_folder / "none.vsp").string());
    EXPECT_EQ(missing.status, backup_file::ReadResult::OpenFailed);
    // The message puts errno 2 in brackets before the system's text for it.
    EXPECT_EQ(EnglishText(missing.Message()), "[2] No such file or directory\n");
    // A folder is refused with the same status as a missing file.
    EXPECT_EQ(backup_file::Read(m_folder.string()).status, backup_file::ReadResult::OpenFailed);
    const std::filesystem::path huge = m_folder / "huge.vsp";
    { std::ofstream(huge) << "x"; }
    std::filesystem::resize_file(huge, 1ull << 40); // sparse: a terabyte that takes no room
    // A 1 TiB file is refused as not a backup.
    EXPECT_EQ(backup_file::Read(huge.string()).status, backup_file::ReadResult::NotOurFile);
}

// Only a dot in the last path part counts, so a name in the folder u.d still gets .vsp added.
TEST(BackupFileName, AnExtensionIsAddedOnlyWhenThereIsNone) {
    EXPECT_EQ(backup_file::WithDefaultExtension("/home/u/ports"), "/home/u/ports.vsp");
    EXPECT_EQ(backup_file::WithDefaultExtension("/home/u/ports.bak"), "/home/u/ports.bak");
    EXPECT_EQ(backup_file::WithDefaultExtension("/home/u.d/ports"), "/home/u.d/ports.vsp");
}
