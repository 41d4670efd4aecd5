// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CLinkEventSink.h"
#include "CVSPLog.h"
#include "LinkOperationWatch.h"
#include "OwnedFd.h"
#include "SocketAddress.h"
#include "TestLinkedPort.h"
#include "TlsPortLink.h"
#include "WaitFor.h"

#include "TemporaryDirectory.h"
#include <QProcess>
#include <QStringList>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tls_test {

// Runs the openssl command and waits for it; true when it exited with 0.
inline bool RunOpenSsl(const QStringList& arguments, const QString& workingDirectory) {
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.start("openssl", arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The files a TLS server port reads from its working directory: a self-signed certificate with its key
// encrypted by the server password, the same certificate as trust list, and 1024-bit Diffie-Hellman
// parameters; peer-key.pem is the same key unencrypted, for openssl peers. Making them takes seconds, and
// every test runs in a process of its own, so they are made once per user and kept in the temp folder.
class CertificateFiles {
public:
    static const CertificateFiles& Get() {
        static CertificateFiles files;
        return files;
    }
    const std::filesystem::path& Directory() const { return m_directory; }
    bool IsValid() const { return std::filesystem::exists(m_directory / "dh1024.pem"); }

private:
    CertificateFiles()
        : m_directory(std::filesystem::temp_directory_path() /
                      ("tolvex-tls-test-files-" + std::to_string(::getuid()))) {
        if (IsValid())
            return;
        QTemporaryDir staging(QString::fromStdString((m_directory.string() + "-XXXXXX")));
        staging.setAutoRemove(true);
        const QString dir = staging.path();
        const std::filesystem::path path = dir.toStdString();
        const bool made =
            RunOpenSsl({"req", "-x509", "-newkey", "rsa:2048", "-keyout", "key.pem", "-out", "cert.pem",
                        "-days", "3650", "-subj", "/CN=tolvex.test", "-passout", "pass:qembrutz"},
                       dir) &&
            RunOpenSsl({"pkey", "-in", "key.pem", "-passin", "pass:qembrutz", "-out", "peer-key.pem"}, dir) &&
            RunOpenSsl({"dhparam", "-out", "dh1024.pem", "1024"}, dir);
        if (!made)
            return;
        {
            std::ofstream server(path / "server.pem");
            server << std::ifstream(path / "cert.pem").rdbuf() << std::ifstream(path / "key.pem").rdbuf();
        }
        std::filesystem::copy_file(path / "cert.pem", path / "root.pem");
        // Another test process may have finished first; then its files are used and these go.
        std::error_code ignored;
        std::filesystem::rename(path, m_directory, ignored);
    }
    std::filesystem::path m_directory;
};

// A certificate authority of the tests (ca.pem) and a server certificate it signed for converter.test and
// 127.0.0.1 (server-cert.pem, its key unencrypted in server-key.pem), and a second authority that signed
// nothing the server has (other-ca.pem). Made once per user and kept in the temp folder, as above.
class CaSignedFiles {
public:
    static const CaSignedFiles& Get() {
        static CaSignedFiles files;
        return files;
    }
    const std::filesystem::path& Directory() const { return m_directory; }
    std::string File(const char* name) const { return (m_directory / name).string(); }
    bool IsValid() const { return std::filesystem::exists(m_directory / "other-ca.pem"); }

private:
    CaSignedFiles()
        : m_directory(std::filesystem::temp_directory_path() /
                      ("tolvex-tls-test-ca-" + std::to_string(::getuid()))) {
        if (IsValid())
            return;
        QTemporaryDir staging(QString::fromStdString((m_directory.string() + "-XXXXXX")));
        staging.setAutoRemove(true);
        const QString dir = staging.path();
        const QStringList key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        const auto authority = [&](const QString& name) {
            return RunOpenSsl(QStringList{"req", "-x509"} + key +
                                  QStringList{"-keyout", name + "-key.pem", "-out", name + ".pem", "-days",
                                              "3650", "-subj", "/CN=Tolvex test " + name},
                              dir);
        };
        const bool made = authority("ca") && authority("other-ca") &&
                          RunOpenSsl(QStringList{"req"} + key +
                                         QStringList{"-keyout", "server-key.pem", "-out", "server.csr",
                                                     "-subj", "/CN=converter.test", "-addext",
                                                     "subjectAltName=DNS:converter.test,IP:127.0.0.1"},
                                     dir) &&
                          RunOpenSsl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey",
                                      "ca-key.pem", "-CAcreateserial", "-copy_extensions", "copy", "-days",
                                      "3650", "-out", "server-cert.pem"},
                                     dir);
        if (!made)
            return;
        const std::filesystem::path path = dir.toStdString();
        for (const auto& entry : std::filesystem::directory_iterator(path))
            std::filesystem::permissions(entry.path(), std::filesystem::perms(0644));
        std::filesystem::permissions(path, std::filesystem::perms(0755));
        std::error_code ignored;
        std::filesystem::rename(path, m_directory, ignored);
    }
    std::filesystem::path m_directory;
};

// The port an openssl server announces ("ACCEPT 127.0.0.1:<port>" on a line of its own); 0 when none came
// in time.
template <typename Peer> int AnnouncedPort(Peer& server) {
    const std::string announced = "ACCEPT 127.0.0.1:";
    std::size_t at = std::string::npos;
    if (!WaitFor(
            [&] {
                at = server.Output().find(announced);
                return at != std::string::npos && server.Output().find('\n', at) != std::string::npos;
            },
            10000))
        return 0;
    return std::stoi(server.Output().substr(at + announced.size()));
}

// Makes a directory the working directory for the lifetime of the object.
class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const std::filesystem::path& directory)
        : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(directory);
    }
    ~ScopedWorkingDirectory() { std::filesystem::current_path(m_previous); }

private:
    std::filesystem::path m_previous;
};

// Stands in for the engine: records what the link reports and, as the engine does, moves a server whose
// client went back to listening.
class RecordingSink : public CLinkEventSink, public CLinkReadiness {
public:
    explicit RecordingSink(TestLinkedPort& port) : m_port(port) {}

    void OnLinkEvent(const LinkEvent& event) override {
        m_messages.push_back({event.kind, event.error});
        if (m_operation.Inside())
            toldInside.push_back(event.kind);
        if (event.kind == LinkEventKind::Closed && m_port.VspMode == PortMode::TcpServer)
            m_port.SockState.Enter(LinkState::Listening);
        else if (event.kind == LinkEventKind::Closed)
            m_port.SockState.Enter(LinkState::AwaitingReconnect);
    }
    void OnLinkState(int, LinkState state) override {
        m_port.SockState.Enter(state);
        m_operation.StateTold();
    }
    void OnLinkReady(int) override { ++m_readyCount; }
    void OnNewClient(int) override { ++newClients; }

    int Count(LinkEventKind message) const {
        int count = 0;
        for (const auto& [recorded, error] : m_messages)
            count += recorded == message ? 1 : 0;
        return count;
    }
    int ReadyCount() const { return m_readyCount; }
    int newClients = 0;
    // The events told during the link's operation that caused them.
    std::vector<LinkEventKind> toldInside;

private:
    TestLinkedPort& m_port;
    std::vector<std::pair<LinkEventKind, int>> m_messages;
    int m_readyCount = 0;
    LinkOperationWatch m_operation;
};

// One port with its TLS link, its logs (system log open) and a recording sink. An application holds the
// port open, so received bytes are delivered.
struct TlsPort {
    TlsPort(PortMode mode, const std::filesystem::path& logFolder, const std::string& name)
        : programLog(logFolder), portLog(logFolder), sink(data), link(data, programLog, portLog) {
        data.VspId = FirstVspId;
        data.PortName = name;
        data.SSLUse = true;
        data.VspMode = mode;
        data.VspState = VSP_OPENED;
        portLog.OpenSystemLog(name);
        programLog.OpenSystemLog("TOLVEX");
        link.SetMessageSinks(&sink, &sink);
    }

    // Everything queued for the virtual port, taken out of the queue.
    std::string TakeReceived() {
        std::string received;
        while (!data.Side().netToPortQueue.IsEmpty()) {
            const auto chunk = data.Side().netToPortQueue.TakeHead();
            received.append(chunk.begin(), chunk.end());
        }
        return received;
    }
    int Send(const std::string& text) {
        return link.SendData(reinterpret_cast<const unsigned char*>(text.data()),
                             static_cast<int>(text.size()));
    }
    std::string SystemLog() const {
        std::ifstream file(portLog.SystemLogPath());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    TestLinkedPort data;
    CVSPLog programLog;
    CVSPLog portLog;
    RecordingSink sink;
    TlsPortLink link;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
inline int FreeLoopbackPort() {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(descriptor);
    return ntohs(address.sin_port);
}

// A scanner's visit to a TLS server on 127.0.0.1: completes its handshake, then resets the connection at
// once. The event loop runs meanwhile, so the server may live in the test's own process. False when the
// handshake did not complete.
inline bool HandshakeThenReset(int port) {
    OwnedFd connection(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    socklen_t length = 0;
    const sockaddr_storage address = SocketAddress("127.0.0.1", port, length);
    ::connect(connection.Fd(), reinterpret_cast<const sockaddr*>(&address), length);
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
    SSL_set_fd(ssl.get(), connection.Fd());
    SSL_set_connect_state(ssl.get());
    int result = 0;
    WaitFor([&] {
        result = SSL_do_handshake(ssl.get());
        if (result == 1)
            return true;
        const int error = SSL_get_error(ssl.get(), result);
        ERR_clear_error();
        return error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
    });
    const linger reset{1, 0};
    ::setsockopt(connection.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    return result == 1;
}

// An openssl command running beside the test, its output collected as it comes.
class OpenSslPeer {
public:
    OpenSslPeer(const QStringList& arguments, const std::filesystem::path& workingDirectory) {
        m_process.setWorkingDirectory(QString::fromStdString(workingDirectory.string()));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start("openssl", arguments);
        m_process.waitForStarted(10000);
    }
    ~OpenSslPeer() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    std::string Output() {
        m_output += m_process.readAll().toStdString();
        return m_output;
    }
    bool OutputContains(const std::string& text) { return Output().find(text) != std::string::npos; }
    void Write(const std::string& text) {
        m_process.write(text.data(), static_cast<qint64>(text.size()));
        m_process.waitForBytesWritten(5000);
    }
    bool HasExited() const { return m_process.state() == QProcess::NotRunning; }
    int ExitCode() const { return m_process.exitCode(); }

private:
    QProcess m_process;
    std::string m_output;
};

} // namespace tls_test
