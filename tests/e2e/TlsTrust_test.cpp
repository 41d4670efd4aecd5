// SPDX-License-Identifier: GPL-3.0-or-later
// What a TLS port trusts and what it tells: certificate files of other users are not served, a server that
// cannot serve says so once, and the status tells what TLS gives each link.

#include "ApiClient.h"
#include "HeadlessProgram.h"
#include "TlsTestSupport.h"

#include <QJsonArray>

#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Owner given to server.pem by chown in the root-only case; the expected message quotes the same
// uid.
constexpr uid_t NobodyUid = 65534;

// Whether the openssl client completes a handshake with the server.
bool HandshakeSucceeds(int port) {
    QProcess client;
    client.start("openssl", {"s_client", "-connect", "127.0.0.1:" + QString::number(port), "-brief"});
    // Closing standard input lets s_client end after the handshake instead of waiting for input.
    client.closeWriteChannel();
    // Success needs a normal exit with code 0 within 30 seconds; a timeout or crash counts as a
    // failed handshake.
    return client.waitForFinished(30000) && client.exitStatus() == QProcess::NormalExit &&
           client.exitCode() == 0;
}

} // namespace

// Adds copying of the certificate files into the home directory and a status lookup over api.sock.
class TlsTrustTest : public HeadlessTest {
protected:
    void CopyCertificateFiles() {
        const tls_test::CertificateFiles& files = tls_test::CertificateFiles::Get();
        ASSERT_TRUE(files.IsValid());
        for (const char* name : {"server.pem", "root.pem", "dh1024.pem"}) {
            // A fresh file: one left by another case may belong to another user.
            fs::remove(m_home.path().toStdString() + "/" + name);
            fs::copy_file(files.Directory() / name, m_home.path().toStdString() + "/" + name);
            // Owner read and write only, so whatever is wrong with server.pem comes from the
            // case's spoil step.
            fs::permissions(m_home.path().toStdString() + "/" + name,
                            fs::perms::owner_read | fs::perms::owner_write);
        }
    }
    QJsonObject StatusOf(const QString& name) {
        ApiClient api(PortDirectory() + "/api.sock");
        // A new ApiClient per call, so the lookup works after each program restart.
        const QJsonObject reply = api.Call(QJsonObject{{"command", "status"}, {"names", QJsonArray{name}}});
        return reply.value("ports").toArray().first().toObject();
    }
};

TEST_F(TlsTrustTest, AnotherUsersCertificateIsNotServedAndTheServerSaysSoOnce) {
    // spoil damages server.pem; problem is the tail expected on standard error, in the API status
    // and in the status command.
    struct Case {
        const char* what;
        std::function<void(const std::string& file)> spoil;
        const char* problem;
        bool needsRoot;
    };
    const Case cases[] = {
        {"a certificate another user owns",
         [](const std::string& file) { ASSERT_EQ(::chown(file.c_str(), NobodyUid, NobodyUid), 0); },
         "server.pem belongs to another user (uid 65534) and is not used", true},
        {"a certificate others may change",
         [](const std::string& file) { fs::permissions(file, fs::perms::all); },
         "server.pem has mode 0777, which lets other users change it, and is not used", false},
        {"no certificate", [](const std::string& file) { fs::remove(file); },
         "server.pem: [2] No such file or directory", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The chown case needs effective root and is skipped otherwise.
        if (test.needsRoot && ::geteuid() != 0)
            continue;
        // A fresh copy for each case, so one case's damage does not carry into the next.
        CopyCertificateFiles();
        test.spoil(m_home.path().toStdString() + "/server.pem");
        const int localPort = FreeTcpPort();
        StorePort([&](CVSPDataBasic& port) {
            TcpServerPort(port, "COM4", localPort);
            port.SSLUse = true;
        });
        // Cleared so Occurrences counts only this run's output.
        m_errorOutput.clear();
        ASSERT_TRUE(StartProgram());
        ASSERT_TRUE(WaitUntilReady());
        // For port 5000 and a missing file: "COM4 <- :5000: listening (TLS), but every handshake
        // fails: server.pem: [2] No such file or directory".
        const std::string line = "COM4 <- :" + std::to_string(localPort) +
                                 ": listening (TLS), but every handshake fails: " + test.problem;
        ASSERT_TRUE(WaitFor([&] { return ErrorOutput().find(line) != std::string::npos; })) << ErrorOutput();
        // Two failing handshakes, so the count after the stop shows the line was not repeated for
        // the second.
        EXPECT_FALSE(HandshakeSucceeds(localPort));
        EXPECT_FALSE(HandshakeSucceeds(localPort));
        EXPECT_EQ(StatusOf("COM4").value("tls_status"), QString("every handshake fails: ") + test.problem);
        const CommandResult status = RunCommand({"status", "COM4"});
        EXPECT_NE(status.output.find(std::string("COM4 TLS: every handshake fails: ") + test.problem),
                  std::string::npos)
            << status.output;
        EXPECT_EQ(StopProgram(), 0);
        EXPECT_EQ(Occurrences(ErrorOutput(), line), 1u) << ErrorOutput();
        EXPECT_EQ(Occurrences(LogText("TOLVEX", "_SYS.log"), "COM4: TLS server without a usable certificate"),
                  1u);
        // The log folder is removed so the next case's log count starts at zero, and COM4 is
        // deleted so it can be stored again.
        fs::remove_all(LogFolder());
        ASSERT_EQ(RunCommand({"delete", "COM4"}).exitCode, 0);
    }
}

// COM5 connects as a TLS client to COM4 in the same program; the server reports plain encryption,
// the client that its server was not verified.
TEST_F(TlsTrustTest, TheStatusTellsThatAClientLinkIsEncryptedButNotAuthenticated) {
    CopyCertificateFiles();
    const int localPort = FreeTcpPort();
    StorePort([&](CVSPDataBasic& port) {
        TcpServerPort(port, "COM4", localPort);
        port.SSLUse = true;
    });
    StorePort([&](CVSPDataBasic& port) {
        TcpClientPort(port, "COM5", localPort);
        port.SSLUse = true;
    });
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitUntilReady());
    EXPECT_EQ(StatusOf("COM4").value("tls_status"), "encrypted");
    EXPECT_EQ(StatusOf("COM5").value("tls_status"),
              "encrypted, not authenticated: the server's certificate is not verified");
    EXPECT_EQ(StopProgram(), 0);
}

// The check of a client's server is a setting of the command line like any other: a server that fails it
// is refused and the status says why, one that passes it is shown as authenticated, and a trust that is
// no full path is refused.
TEST_F(TlsTrustTest, AClientThatVerifiesItsServerTellsWhetherItPassed) {
    const tls_test::CaSignedFiles& ca = tls_test::CaSignedFiles::Get();
    ASSERT_TRUE(ca.IsValid());
    // openssl s_server picks its own port from ":0" and runs in the CA directory, so the relative
    // certificate names resolve there.
    tls_test::OpenSslPeer server(
        {"s_server", "-accept", "127.0.0.1:0", "-cert", "server-cert.pem", "-key", "server-key.pem"},
        ca.Directory());
    const int serverPort = tls_test::AnnouncedPort(server);
    // A port of 0 means none was announced; the server's output is shown instead.
    ASSERT_NE(serverPort, 0) << server.Output();
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitUntilReady());
    const QString caFile = QString::fromStdString(ca.File("ca.pem"));
    // The name other.test does not match the server's certificate, as the expected status shows.
    const CommandResult added =
        RunCommand({"add", "COM5", "--tcp-client", "127.0.0.1:" + QString::number(serverPort), "--tls",
                    "--tls-trust", caFile, "--tls-server-name", "other.test"});
    ASSERT_EQ(added.exitCode, 0) << added.errors;
    // Reads the status anew on each call, so WaitFor sees it change.
    const auto tlsStatus = [&] { return StatusOf("COM5").value("tls_status").toString().toStdString(); };
    EXPECT_TRUE(WaitFor(
        [&] { return tlsStatus() == "the server's certificate is refused: hostname mismatch"; }, 15000))
        << tlsStatus();
    const std::string consoleLine =
        "COM5 -> 127.0.0.1:" + std::to_string(serverPort) +
        ": not connected (TLS), the server's certificate is refused: hostname mismatch";
    EXPECT_TRUE(WaitFor([&] { return ErrorOutput().find(consoleLine) != std::string::npos; }))
        << ErrorOutput();
    const CommandResult status = RunCommand({"status", "COM5"});
    EXPECT_NE(status.output.find("COM5 TLS: the server's certificate is refused: hostname mismatch"),
              std::string::npos)
        << status.output;

    // Changing only the server name lets the check pass, and the link connects.
    const CommandResult named = RunCommand({"set", "COM5", "--tls-server-name", "converter.test"});
    ASSERT_EQ(named.exitCode, 0) << named.errors;
    EXPECT_TRUE(WaitFor(
        [&] { return StatusOf("COM5").value("link").toObject().value("state") == "connected"; }, 15000));
    // The status quotes the server name and the CA file by the full path given.
    EXPECT_EQ(tlsStatus(), "encrypted and authenticated: the server's certificate is verified for "
                           "\"converter.test\" against the CA file " +
                               caFile.toStdString());
    EXPECT_EQ(StatusOf("COM5").value("tls_trust"), caFile);

    // A relative trust path is refused with exit code 1.
    const CommandResult relative = RunCommand({"set", "COM5", "--tls-trust", "ca.pem"});
    EXPECT_EQ(relative.exitCode, 1);
    EXPECT_NE(relative.errors.find("the full path of a CA file"), std::string::npos) << relative.errors;
    EXPECT_EQ(StopProgram(), 0);
    // Over the whole run the refusal reaches the log once and the console once.
    EXPECT_EQ(Occurrences(LogText("TOLVEX", "_SYS.log"), "COM5: TLS client refused the server's certificate"),
              1u);
    EXPECT_EQ(Occurrences(ErrorOutput(), consoleLine), 1u) << ErrorOutput();
}
