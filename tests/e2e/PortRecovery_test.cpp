// SPDX-License-Identifier: GPL-3.0-or-later
// Ports of the real program that must come back by themselves: after a scanner's reset, after a closed port
// was flooded, after a failure during a job, and with a bypass entry a hand-edited store got wrong.

#include "../net/TlsTestSupport.h"
#include "HeadlessProgram.h"

#include <fstream>

namespace {

// Writes to the peer's connection until the port's side takes no more.
void FloodUntilRefused(const Descriptor& peer) {
    const std::string block(65536, 'x');
    ASSERT_TRUE(WaitFor([&] {
        const ssize_t written = ::send(peer.Fd(), block.data(), block.size(), MSG_NOSIGNAL);
        return written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }));
}

// Sends every byte while the other side keeps taking them; false when it stopped taking them.
bool SendAll(const Descriptor& peer, const std::string& bytes) {
    std::size_t sent = 0;
    return WaitFor([&] {
        const ssize_t written = ::send(peer.Fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written > 0)
            sent += static_cast<std::size_t>(written);
        return sent == bytes.size();
    });
}

} // namespace

TEST_F(HeadlessTest, TlsServerServesTheNextClientAfterAScannerResetsJustAfterItsHandshake) {
    const tls_test::CertificateFiles& files = tls_test::CertificateFiles::Get();
    ASSERT_TRUE(files.IsValid());
    m_program.setWorkingDirectory(QString::fromStdString(files.Directory().string()));
    const int localPort = FreeTcpPort();
    StorePort([&](CVSPDataBasic& port) {
        TcpServerPort(port, "COM4", localPort);
        port.SSLUse = true;
    });
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitFor([&] {
        return ErrorOutput().find("COM4 <- :" + std::to_string(localPort) + ": listening (TLS)") !=
               std::string::npos;
    }));
    Descriptor application = OpenSerial(LinkPath("COM4"));
    ASSERT_TRUE(application.IsOpen());

    ASSERT_TRUE(tls_test::HandshakeThenReset(localPort));
    tls_test::OpenSslPeer next({"s_client", "-connect", QString("127.0.0.1:%1").arg(localPort), "-quiet"},
                               files.Directory());
    std::string received;
    EXPECT_TRUE(WaitFor(
        [&] {
            next.Write("after the scan\n");
            application.ReadAvailable(received);
            return received.find("after the scan\n") != std::string::npos;
        },
        15000))
        << next.Output();
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(HeadlessTest, AClosedPortFloodedByItsPeerSeesThePeerLeaveAndGivesTheNextApplicationFreshBytes) {
    SetSupervisionPeriod(300);
    Descriptor listener = ListenOn();
    StorePort([&](CVSPDataBasic& port) { TcpClientPort(port, "COM3", LocalPortOf(listener.Fd())); });
    ASSERT_TRUE(StartProgram());
    Descriptor peer = AcceptFrom(listener);
    ASSERT_TRUE(peer.IsOpen());
    ASSERT_TRUE(WaitForLink("COM3"));

    // The application reads nothing until the program stops taking the peer's bytes, then leaves.
    Descriptor application = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(application.IsOpen());
    FloodUntilRefused(peer);
    application.Close();
    // What waited is dropped and the link is read again: the peer's further bytes go, and its leaving is
    // seen.
    ASSERT_TRUE(SendAll(peer, std::string(1 << 20, 'y')));
    peer.Close();
    Descriptor again = AcceptFrom(listener, 12000);
    ASSERT_TRUE(again.IsOpen());

    Descriptor next = OpenSerial(LinkPath("COM3"));
    std::string received;
    ASSERT_TRUE(WaitFor([&] {
        again.Send("fresh");
        next.ReadAvailable(received);
        return !received.empty();
    }));
    EXPECT_EQ(received.find_first_not_of("fresh"), std::string::npos) << received.substr(0, 64);
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(HeadlessTest, AUdpPortThatFailedWhileAScriptRanOpensOnceItsLocalPortIsFree) {
    SetSupervisionPeriod(300);
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitUntilReady());
    Descriptor peer = UdpOn();
    Descriptor squatter = UdpOn();
    const int localPort = LocalPortOf(squatter.Fd());
    const std::string script = m_home.path().toStdString() + "/one-port.ini";
    std::ofstream(script, std::ios::binary)
        << "[COM7]\r\nNetwork=2\r\nHostAddr=127.0.0.1\r\nHostPort=" << LocalPortOf(peer.Fd())
        << "\r\nLocalPort=" << localPort << "\r\n";

    // The port is made and fails while the script's job runs.
    const CommandResult result = RunCommand({"--script", QString::fromStdString(script)});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const std::string link = "COM7 <-> 127.0.0.1:" + std::to_string(LocalPortOf(peer.Fd())) + ": ";
    ASSERT_TRUE(WaitFor(
        [&] { return ErrorOutput().find(link + "[98] Address already in use") != std::string::npos; }));

    squatter.Close();
    ASSERT_TRUE(WaitFor(
        [&] {
            return ErrorOutput().find(link + "open on local port " + std::to_string(localPort)) !=
                   std::string::npos;
        },
        12000));
    Descriptor application = OpenSerial(LinkPath("COM7"));
    std::string received;
    EXPECT_TRUE(WaitFor([&] {
        application.Send("out");
        peer.ReadAvailable(received);
        return !received.empty();
    }));
    EXPECT_EQ(StopProgram(), 0);
}

TEST_F(HeadlessTest, AStoredBypassEntryThatIsNoPairJoinsNothingAndTheProgramLogSaysWhy) {
    Descriptor listener = ListenOn();
    StorePort([&](CVSPDataBasic& port) {
        TcpClientPort(port, "COM3", LocalPortOf(listener.Fd()));
        port.Bypass = true;
        port.BypassPortName = "COM3";
        port.LogData = true;
    });
    ASSERT_TRUE(StartProgram());
    Descriptor peer = AcceptFrom(listener);
    ASSERT_TRUE(peer.IsOpen());
    ASSERT_TRUE(WaitFor([&] {
        return LogText("TOLVEX", "_SYS.log")
                   .find("[COM3] The bypass partner \"COM3\" is the port itself: the pair is not joined.") !=
               std::string::npos;
    }));
    // Paired with itself, the port would send its peer's bytes straight back; unpaired it drops them.
    ASSERT_TRUE(peer.Send("echo?"));
    ASSERT_TRUE(WaitFor([&] { return LogText("COM3", "_DATA.log").find("(DROPPED)") != std::string::npos; }));
    std::string echoed;
    peer.ReadAvailable(echoed);
    EXPECT_EQ(echoed, "");
    EXPECT_EQ(StopProgram(), 0);
}
