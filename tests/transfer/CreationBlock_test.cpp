// SPDX-License-Identifier: GPL-3.0-or-later
#include "../support/ControlClient.h"
#include "AddressResolver.h"
#include "CSharedCreationBlock.h"
#include "CVSPDataBasic.h"
#include "CreationBlock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>

namespace {

// The host's address when the resolver's first answer is IPv4; 0 otherwise.
uint32_t FirstIpv4AddressOf(const std::string& host) {
    // Empty host text skips the resolver, and any resolver error also gives 0, so an unresolvable
    // name leaves PeerIp at 0.
    AddressQuery query;
    query.host = host;
    ResolvedAddress found;
    if (host.empty() || ResolveAddress(query, found) != 0)
        return 0;
    return Ipv4AddressOf(found);
}

void Fill(const CreationRequestBytes& request, CVSPDataBasic& record) {
    // The block is value-initialised, so any bytes past the request are zero.
    creation_block::Bytes block{};
    std::copy(request.bytes.begin(), request.bytes.end(), block.begin());
    // FirstIpv4AddressOf is handed in as the resolver, so host names here go through the system
    // resolver.
    creation_block::FillRecord(block, record, FirstIpv4AddressOf);
}

uint32_t Ipv4(const char* dotted) {
    // inet_addr gives network byte order, the order in which PeerIp is compared.
    return inet_addr(dotted);
}

// Sets the override for the life of a test, so parallel runs each have an object of their own.
class BlockName {
public:
    // The third argument 1 replaces a value left by an earlier test in this process.
    BlockName() : m_name(UniqueBlockName()) { setenv(CSharedCreationBlock::NameVariable, m_name.c_str(), 1); }
    ~BlockName() {
        unsetenv(CSharedCreationBlock::NameVariable);
        // Unlinks even when the block under test already removed the object; the result is not
        // checked.
        shm_unlink(m_name.c_str());
    }
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
};

bool ObjectExists(const std::string& name) {
    // Opening read-only is enough. The result is true only if an object of that name exists and
    // can be opened.
    OwnedFd object(shm_open(name.c_str(), O_RDONLY, 0));
    return object.IsOpen();
}

} // namespace

TEST(CreationBlock, FillsTheRecordFieldByField) {
    struct Case {
        const char* what;
        CreationRequestBytes request;
        PortMode mode;
        std::string peerName;
        uint32_t peerIp;
        int ssl, telcom;
    };
    // 64 bytes fill the host field with no end byte, and the name must still be read in full.
    const std::string longName(64, 'h');
    // Mode 0 and 1 are clients, 2 is a server and 3 is UDP. A PeerAddress wins over HostName. TLS
    // is on only for flag 1, while RFC 2217 takes 2 as on. A server keeps no peer name or address.
    const Case cases[] = {
        {"address form", CreationRequestBytes().Mode(0).PeerAddress("10.1.2.3").HostName("ignored"),
         PortMode::TcpClient, "10.1.2.3", Ipv4("10.1.2.3"), 0, 0},
        {"dotted host text", CreationRequestBytes().Mode(3).HostName("192.168.0.10"), PortMode::Udp,
         "192.168.0.10", Ipv4("192.168.0.10"), 0, 0},
        {"host name", CreationRequestBytes().HostName("localhost"), PortMode::TcpClient, "localhost",
         Ipv4("127.0.0.1"), 0, 0},
        {"unresolvable", CreationRequestBytes().HostName("no-such-host.invalid"), PortMode::TcpClient,
         "no-such-host.invalid", 0, 0, 0},
        {"64 bytes without end", CreationRequestBytes().HostName(longName), PortMode::TcpClient, longName, 0,
         0, 0},
        {"mode 1 is a client", CreationRequestBytes().Mode(1).PeerAddress("10.0.0.1"), PortMode::TcpClient,
         "10.0.0.1", Ipv4("10.0.0.1"), 0, 0},
        {"TLS 1 on", CreationRequestBytes().PeerAddress("10.0.0.1").Flags(1, 0, 1, 1), PortMode::TcpClient,
         "10.0.0.1", Ipv4("10.0.0.1"), 1, 0},
        {"TLS 2 off, RFC 2217 2 on", CreationRequestBytes().PeerAddress("10.0.0.1").Flags(2, 2, 1, 1),
         PortMode::TcpClient, "10.0.0.1", Ipv4("10.0.0.1"), 0, 1},
        {"server keeps no peer", CreationRequestBytes().Mode(2).PeerAddress("10.0.0.1").HostName("x"),
         PortMode::TcpServer, "", 0, 0, 0},
    };
    for (const Case& test : cases) {
        CVSPDataBasic record;
        Fill(test.request, record);
        EXPECT_EQ(record.VspMode, test.mode) << test.what;
        EXPECT_EQ(record.PeerName, test.peerName) << test.what;
        EXPECT_EQ(record.PeerIp, test.peerIp) << test.what;
        EXPECT_EQ(record.SSLUse, test.ssl) << test.what;
        EXPECT_EQ(record.TelComUse, test.telcom) << test.what;
    }
}

TEST(CreationBlock, PortsAreLittleEndianAndStartFlagsAreCopied) {
    CVSPDataBasic record;
    // 0xFFFE checks that the high byte survives as well as the low one.
    Fill(CreationRequestBytes().Mode(2).PeerPort(0xFFFE).LocalPort(0x1234).Flags(0, 0, 0, 7), record);
    EXPECT_EQ(record.PeerPort, 0xFFFE);
    EXPECT_EQ(record.LocalPort, 0x1234);
    // When the block gives no family, a server is IPv4.
    EXPECT_EQ(record.TcpServerType, ServerFamily::IPv4);
    EXPECT_EQ(record.AutoStart, 0);
    EXPECT_TRUE(record.KeepAlive); // the block's 7: on
}

TEST(SharedCreationBlock, IsAPrivateObjectOf120BytesThatGoesWithTheProgram) {
    // BlockName sets a unique object name first, so the block opens that object and not the
    // default one.
    BlockName name;
    {
        CSharedCreationBlock block;
        ASSERT_TRUE(block.IsReady()) << block.Error();
        EXPECT_EQ(block.ObjectName(), name.Name());
        OwnedFd object(shm_open(name.Name().c_str(), O_RDWR, 0));
        ASSERT_TRUE(object.IsOpen());
        struct stat status {};
        ASSERT_EQ(fstat(object.Fd(), &status), 0);
        EXPECT_EQ(status.st_size, 120);
        EXPECT_EQ(status.st_mode & 0777, 0600u);

        // Writes into the object from outside, as another program would. Read then sees the new
        // first byte, mode 3.
        ASSERT_TRUE(CreationRequestBytes().Mode(3).LocalPort(99).WriteTo(name.Name()));
        ASSERT_TRUE(block.Read());
        EXPECT_EQ((*block.Read())[0], 3);
        // A writer that shrinks the object leaves a request that is not read, and nothing worse.
        ASSERT_EQ(ftruncate(object.Fd(), 10), 0);
        EXPECT_FALSE(block.Read());
    }
    // The block's destructor removed the object it made.
    EXPECT_FALSE(ObjectExists(name.Name()));
}

TEST(SharedCreationBlock, ReusesAnObjectLeftByAnEarlierRunAndMakesItPrivate) {
    BlockName name;
    {
        // The object is left with mode 0666 and 4096 bytes. It must come back as 0600 and exactly
        // 120 bytes.
        OwnedFd left(shm_open(name.Name().c_str(), O_RDWR | O_CREAT, 0666));
        ASSERT_TRUE(left.IsOpen());
        fchmod(left.Fd(), 0666);
        ASSERT_EQ(ftruncate(left.Fd(), 4096), 0);
    }
    CSharedCreationBlock block;
    ASSERT_TRUE(block.IsReady());
    struct stat status {};
    OwnedFd object(shm_open(name.Name().c_str(), O_RDONLY, 0));
    ASSERT_EQ(fstat(object.Fd(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, 120);
}

// A second instance of the user (another runtime folder, the same name) shares the first one's object and
// leaves it to the first when it ends.
TEST(SharedCreationBlock, OnlyTheInstanceThatMadeTheObjectRemovesIt) {
    BlockName name;
    auto first = std::make_unique<CSharedCreationBlock>();
    ASSERT_TRUE(first->IsReady());
    {
        CSharedCreationBlock second;
        ASSERT_TRUE(second.IsReady());
    }
    EXPECT_TRUE(ObjectExists(name.Name()));
    first.reset();
    EXPECT_FALSE(ObjectExists(name.Name()));
}

TEST(SharedCreationBlock, NeverUsesAnotherUsersObject) {
    BlockName name;
    OwnedFd foreign(shm_open(name.Name().c_str(), O_RDWR | O_CREAT, 0666));
    ASSERT_TRUE(foreign.IsOpen());
    fchmod(foreign.Fd(), 0666);
    // Handing the object to uid and gid 65534 needs privileges. Without them, the test cannot set
    // up a foreign owner.
    if (fchown(foreign.Fd(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot give an object to another user here (not root)";
    CSharedCreationBlock block;
    EXPECT_FALSE(block.IsReady());
    EXPECT_EQ(block.Error(), EACCES);
    // Refusing is not enough: the block must also leave the other user's object in place.
    EXPECT_TRUE(ObjectExists(name.Name())) << "another user's object must stay";
}

TEST(SharedCreationBlock, NameOverrideMustBeAnObjectName) {
    // Empty text, a slash alone, a name with no leading slash and one with a second slash all fall
    // back to the default name.
    for (const char* bad : {"", "/", "no-slash", "/a/b"}) {
        setenv(CSharedCreationBlock::NameVariable, bad, 1);
        EXPECT_EQ(CSharedCreationBlock::Name(), CSharedCreationBlock::DefaultName) << bad;
    }
    // The variable is unset last, so later tests in this process see no override.
    unsetenv(CSharedCreationBlock::NameVariable);
    EXPECT_EQ(CSharedCreationBlock::Name(), "/Tolvex_Create_VSP_Information");
}
