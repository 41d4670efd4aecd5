// SPDX-License-Identifier: GPL-3.0-or-later
// The creation block as another program writes it, through a real shared-memory object. Properties:
// - what is read back from the object is what was written, whatever the writer left in it;
// - the record made from it holds exactly what the documented layout says, field by field;
// - the rules a new port must keep refuse it, or it breaks none of them.
// Host names are resolved as dotted addresses only, so that no input reaches a name server.

#include "CSharedCreationBlock.h"
#include "CreationBlock.h"
#include "FuzzSupport.h"
#include "PortRules.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace {

CSharedCreationBlock* block = nullptr;

// The resolver of the fuzzer: dotted addresses only, so that no input reaches a name server.
uint32_t LiteralAddress(const std::string& host) {
    uint32_t address = 0;
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 ? address : 0;
}

int U16(const creation_block::Bytes& bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8);
}

bool WriteObject(const creation_block::Bytes& bytes) {
    const int object = ::shm_open(block->ObjectName().c_str(), O_RDWR, 0);
    if (object < 0)
        return false;
    const bool written =
        ::pwrite(object, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    ::close(object);
    return written;
}

void ExpectLayout(const creation_block::Bytes& bytes, const CVSPDataBasic& record) {
    const PortMode mode = bytes[0] == 2   ? PortMode::TcpServer
                          : bytes[0] == 3 ? PortMode::Udp
                                          : PortMode::TcpClient;
    Expect(record.VspMode == mode, "mode");
    Expect(record.PeerPort == U16(bytes, 8), "peer port");
    Expect(record.LocalPort == U16(bytes, 74), "local port");
    Expect(record.SSLUse == (bytes[114] == 1 ? 1 : 0), "TLS");
    Expect(record.TelComUse == (bytes[115] != 0 ? 1 : 0), "RFC 2217");
    Expect(record.AutoStart == (bytes[116] != 0), "AutoStart");
    Expect(record.KeepAlive == (bytes[117] != 0), "KeepAlive");
    if (mode == PortMode::TcpServer) {
        Expect(record.PeerName.empty() && record.PeerIp == 0 && record.TcpServerType == ServerFamily::IPv4,
               "a server has no peer");
        return;
    }
    uint32_t address = 0;
    std::memcpy(&address, bytes.data() + 4, sizeof address);
    if (address != 0) {
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &address, text, sizeof text);
        Expect(record.PeerIp == address && record.PeerName == text, "peer address");
        return;
    }
    const char* name = reinterpret_cast<const char*>(bytes.data() + 10);
    const std::string host(name, ::strnlen(name, 64));
    uint32_t literal = 0;
    Expect(record.PeerName == host, "host name");
    Expect(record.PeerIp == (::inet_pton(AF_INET, host.c_str(), &literal) == 1 ? literal : 0),
           "host address");
}

void ExpectRules(const CVSPDataBasic& record) {
    CVSPDataBasic server;
    server.PortName = "COM1";
    server.VspMode = PortMode::TcpServer;
    server.LocalPort = 4001;
    if (port_rules::FirstBrokenRule(record, {&server}))
        return;
    Expect(!((record.VspMode == PortMode::TcpClient || record.VspMode == PortMode::Udp) &&
             record.PeerName.empty()),
           "a client without a host was taken");
    Expect(!port_rules::SharesLocalPort(record, server), "a port on a taken local port was taken");
    Expect(!(record.TelComUse == 1 && (record.SSLUse == 1 || record.VspMode == PortMode::Udp)),
           "RFC 2217 with TLS or UDP was taken");
    Expect(!(record.SSLUse == 1 && record.VspMode == PortMode::Udp), "TLS with UDP was taken");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const std::string name = "/tolvex-fuzz-block-" + std::to_string(::getpid());
    ::setenv(CSharedCreationBlock::NameVariable, name.c_str(), 1);
    static CSharedCreationBlock theBlock;
    if (!theBlock.IsReady())
        Fail("the creation block could not be made");
    block = &theBlock;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    creation_block::Bytes bytes{};
    std::memcpy(bytes.data(), data, std::min(size, bytes.size()));
    // Host names are kept to dotted addresses, whose text the locale cannot change.
    const char* name = reinterpret_cast<const char*>(bytes.data() + 10);
    if (LiteralAddress(std::string(name, ::strnlen(name, 64))) == 0)
        bytes[10] = 0;
    Expect(WriteObject(bytes), "the block could not be written");
    const std::optional<creation_block::Bytes> read = block->Read();
    Expect(read.has_value() && *read == bytes, "the block read back differs from what was written");
    CVSPDataBasic record;
    creation_block::FillRecord(*read, record, LiteralAddress);
    ExpectLayout(bytes, record);
    ExpectRules(record);
    return 0;
}
