// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadlessProgram.h"

#include <random>

namespace {

constexpr std::size_t BlockBytes = 65536;
constexpr std::size_t TotalBytes = 16 * BlockBytes;

// Every byte value in random order, 0xFF about once in 256 bytes as in binary data.
std::string RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::string Escaped(const std::string& data) {
    std::string out;
    for (const char byte : data) {
        out.push_back(byte);
        if (static_cast<unsigned char>(byte) == 0xFF)
            out.push_back(byte);
    }
    return out;
}

// The serial data of a Telnet stream as an access server reads it: commands and subnegotiations left out,
// IAC IAC as one 0xFF. Kept across reads, since a command may be split anywhere.
class TelnetReader {
public:
    void Read(const std::string& bytes) {
        for (const char signedByte : bytes) {
            const auto byte = static_cast<unsigned char>(signedByte);
            switch (m_state) {
            case State::Data:
                if (byte == 0xFF)
                    m_state = State::AfterIac;
                else
                    data.push_back(signedByte);
                break;
            case State::AfterIac:
                if (byte == 0xFF) {
                    data.push_back(signedByte);
                    m_state = State::Data;
                } else if (byte == 0xFA) {
                    m_state = State::Subnegotiation;
                } else {
                    m_state = byte >= 0xFB ? State::Option : State::Data;
                }
                break;
            case State::Option:
                m_state = State::Data;
                break;
            case State::Subnegotiation:
                if (byte == 0xFF)
                    m_state = State::SubnegotiationIac;
                break;
            case State::SubnegotiationIac:
                m_state = byte == 0xF0 ? State::Data : State::Subnegotiation;
                break;
            }
        }
    }
    std::string data;

private:
    enum class State { Data, AfterIac, Option, Subnegotiation, SubnegotiationIac };
    State m_state = State::Data;
};

// Writes what the descriptor takes now from `bytes` at `done`.
void WriteSome(const Descriptor& to, const std::string& bytes, std::size_t& done) {
    const std::size_t length = std::min(BlockBytes, bytes.size() - done);
    if (length == 0)
        return;
    const ssize_t n = ::write(to.Fd(), bytes.data() + done, length);
    if (n > 0)
        done += static_cast<std::size_t>(n);
}

} // namespace

// Binary data, 0xFF bytes and all, passes an RFC 2217 port both ways at once in large blocks: what the
// application writes reaches the peer escaped, and what the peer sends escaped reaches the application
// whole, byte for byte.
TEST_F(HeadlessTest, EveryByteValuePassesATelnetPortBothWaysInLargeBlocks) {
    Descriptor listener = ListenOn();
    StorePort([&](CVSPDataBasic& port) {
        TcpClientPort(port, "COM8", LocalPortOf(listener.Fd()));
        port.TelComUse = true;
    });
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitForLink("COM8"));
    Descriptor application = OpenSerial(LinkPath("COM8"));
    ASSERT_TRUE(application.IsOpen());
    Descriptor peer = AcceptFrom(listener);
    ASSERT_TRUE(peer.IsOpen());

    // The program learns of the open through the pseudo-terminal; until then it drops what arrives.
    std::string probe;
    ASSERT_TRUE(WaitFor([&] {
        peer.Send("P");
        application.ReadAvailable(probe);
        return !probe.empty();
    }));
    // Probes still on the way are read until none came for a while.
    for (int quietRounds = 0; quietRounds < 3;) {
        std::string late;
        WaitFor([&] { return !application.ReadAvailable(late) || !late.empty(); }, 100);
        quietRounds = late.empty() ? quietRounds + 1 : 0;
    }

    const std::string toApplication = RandomBytes(TotalBytes, 1);
    const std::string toPeer = RandomBytes(TotalBytes, 2);
    const std::string escaped = Escaped(toApplication);
    std::size_t sentByPeer = 0, writtenByApplication = 0;
    std::string atApplication;
    TelnetReader atPeer;
    std::string peerBytes;
    ASSERT_TRUE(WaitFor(
        [&] {
            WriteSome(peer, escaped, sentByPeer);
            WriteSome(application, toPeer, writtenByApplication);
            application.ReadAvailable(atApplication);
            peerBytes.clear();
            peer.ReadAvailable(peerBytes);
            atPeer.Read(peerBytes);
            return atApplication.size() >= toApplication.size() && atPeer.data.size() >= toPeer.size();
        },
        60000))
        << "application got " << atApplication.size() << ", peer got " << atPeer.data.size();
    EXPECT_TRUE(atApplication == toApplication) << "the bytes from the peer changed on the way";
    EXPECT_TRUE(atPeer.data == toPeer) << "the bytes from the application changed on the way";
    EXPECT_EQ(StopProgram(), 0);
}
