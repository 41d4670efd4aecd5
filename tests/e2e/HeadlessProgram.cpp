// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadlessProgram.h"

#include "CRegistryDatabase.h"
#include "CRegistryStore.h"
#include "ControlClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

std::string Under(const QTemporaryDir& folder, const char* name) {
    return folder.path().toStdString() + "/" + name;
}

} // namespace

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Searching on from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

long ResidentKiB(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return -1;
}

void TcpClientPort(CVSPDataBasic& port, const std::string& name, int peerPort) {
    port.PortName = name;
    port.VspMode = PortMode::TcpClient;
    port.PeerName = "127.0.0.1";
    port.PeerPort = peerPort;
}

void TcpServerPort(CVSPDataBasic& port, const std::string& name, int localPort) {
    port.PortName = name;
    port.VspMode = PortMode::TcpServer;
    port.LocalPort = localPort;
    // LogSystem is switched on because ConnectAsClient counts connections in the port's _SYS log.
    port.LogSystem = true;
}

HeadlessTest::HeadlessTest()
    : m_creationBlockName(UniqueBlockName()), m_serviceManager(Under(m_home, "notify")) {}

void HeadlessTest::SetUp() {
    ASSERT_TRUE(m_home.isValid());
    std::filesystem::create_directories(Under(m_home, "config/tolvex"));
    std::filesystem::create_directories(Under(m_home, "runtime"));
    // owner_all alone sets mode 0700, as XDG runtime folders are expected to have.
    std::filesystem::permissions(Under(m_home, "runtime"), std::filesystem::perms::owner_all);
}

void HeadlessTest::TearDown() {
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished(5000);
    }
    // The block is unlinked whether or not the test wrote one; for a name that does not exist the
    // call just fails.
    shm_unlink(m_creationBlockName.c_str());
    // Stderr still pending is collected so it reaches the test log even after a failure.
    CollectErrorOutput();
}

void HeadlessTest::StorePort(const std::function<void(CVSPDataBasic&)>& change) {
    StorePorts(1, [&](CVSPDataBasic& port, int) { change(port); });
}

void HeadlessTest::StorePorts(int count, const std::function<void(CVSPDataBasic&, int)>& change) {
    // The unique_ptrs own the ports until ReplacePorts has read them through the raw pointers in
    // saved; numbering starts at 1 so change can name COM1, COM2 and so on.
    std::vector<std::unique_ptr<CVSPDataBasic>> ports;
    std::vector<const CVSPDataBasic*> saved;
    for (int number = 1; number <= count; ++number) {
        ports.push_back(std::make_unique<CVSPDataBasic>());
        change(*ports.back(), number);
        saved.push_back(ports.back().get());
    }
    CRegistryDatabase database(Under(m_home, "config/tolvex/registry.db"));
    CRegistryStore(database).ReplacePorts({}, saved);
}

bool HeadlessTest::ReadStoredPort(const std::string& portName, CVSPDataBasic& port) {
    CRegistryDatabase database(Under(m_home, "config/tolvex/registry.db"));
    CRegistryStore store(database);
    // A missing name returns false and leaves port untouched.
    for (const std::string& key : store.PortKeyNames()) {
        if (key == portName) {
            store.ReadPort(key, port);
            return true;
        }
    }
    return false;
}

int HeadlessTest::CountStoredPorts() {
    CRegistryDatabase database(Under(m_home, "config/tolvex/registry.db"));
    return CRegistryStore(database).CountPortKeys();
}

QProcessEnvironment HeadlessTest::ProgramEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", m_home.path());
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(Under(m_home, "config")));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(Under(m_home, "runtime")));
    // With XDG_DOCUMENTS_DIR removed, the logs are expected under HOME/Documents/Tolvex, where
    // LogText looks.
    environment.remove("XDG_DOCUMENTS_DIR");
    environment.insert("TOLVEX_CREATE_BLOCK_NAME", QString::fromStdString(m_creationBlockName));
    // 0 leaves the program's own supervision period in place.
    if (m_supervisionPeriodMs != 0)
        environment.insert("TOLVEX_SUPERVISION_MS", QString::number(m_supervisionPeriodMs));
    return environment;
}

bool HeadlessTest::StartProgram(const QStringList& arguments) {
    QProcessEnvironment environment = ProgramEnvironment();
    // Only the long-running program gets NOTIFY_SOCKET; RunCommand's one-shot commands do not, so
    // they send nothing to m_serviceManager.
    environment.insert("NOTIFY_SOCKET", QString::fromStdString(Under(m_home, "notify")));
    // Earlier messages are forgotten so that a READY=1 from a previous run cannot satisfy
    // WaitUntilReady.
    m_serviceManager.Forget();
    m_program.setProcessEnvironment(environment);
    m_program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    // A working directory the test set beforehand is kept.
    if (m_program.workingDirectory().isEmpty())
        m_program.setWorkingDirectory(m_home.path());
    // Stderr is echoed and appended to m_errorOutput as it arrives, not only when the program
    // ends.
    QObject::connect(&m_program, &QProcess::readyReadStandardError, [this] { CollectErrorOutput(); });
    m_program.start(TOLVEX_BINARY, QStringList{"--headless"} + arguments);
    return m_program.waitForStarted(5000);
}

HeadlessTest::CommandResult HeadlessTest::RunCommand(const QStringList& arguments, int timeoutMs) {
    return RunCommandIn(ProgramEnvironment(), arguments, timeoutMs);
}

HeadlessTest::CommandResult HeadlessTest::RunCommandIn(const QProcessEnvironment& environment,
                                                       const QStringList& arguments, int timeoutMs) {
    QProcess command;
    command.setProcessEnvironment(environment);
    command.setWorkingDirectory(m_home.path());
    command.start(TOLVEX_BINARY, arguments);
    CommandResult result;
    // A command that fails to start or outlives timeoutMs is killed and yields the default
    // CommandResult.
    if (!command.waitForStarted(5000) ||
        !WaitFor([&] { return command.state() == QProcess::NotRunning; }, timeoutMs)) {
        command.kill();
        command.waitForFinished(5000);
        return result;
    }
    result.output = command.readAllStandardOutput().toStdString();
    result.errors = command.readAllStandardError().toStdString();
    // After a crash, exitCode keeps its default.
    if (command.exitStatus() == QProcess::NormalExit)
        result.exitCode = command.exitCode();
    return result;
}

QJsonObject HeadlessTest::StatusOf(const std::string& name) {
    const CommandResult result = RunCommand({"status", QString::fromStdString(name), "--json"});
    const QJsonArray ports =
        QJsonDocument::fromJson(QByteArray::fromStdString(result.output)).object().value("ports").toArray();
    // Anything other than exactly one entry, including unparsable output, gives an empty object.
    return ports.size() == 1 ? ports[0].toObject() : QJsonObject();
}

std::string HeadlessTest::LinkState(const std::string& name) {
    // Empty when the port or its link state is absent.
    return StatusOf(name).value("link").toObject().value("state").toString().toStdString();
}

int HeadlessTest::StopProgram(int signalNumber) {
    ::kill(static_cast<pid_t>(m_program.processId()), signalNumber);
    return ExitCode();
}

int HeadlessTest::ExitCode() {
    // Up to 10 s; a timeout and a crash both give -1.
    if (!WaitFor([&] { return m_program.state() == QProcess::NotRunning; }, 10000))
        return -1;
    ErrorOutput();
    return m_program.exitStatus() == QProcess::NormalExit ? m_program.exitCode() : -1;
}

std::string HeadlessTest::ErrorOutput() {
    // Queued readyReadStandardError deliveries run first, and the direct read then catches
    // whatever is left.
    QCoreApplication::processEvents();
    CollectErrorOutput();
    return m_errorOutput;
}

void HeadlessTest::CollectErrorOutput() {
    const QByteArray fresh = m_program.readAllStandardError();
    std::fwrite(fresh.constData(), 1, static_cast<std::size_t>(fresh.size()), stderr);
    m_errorOutput.append(fresh.constData(), static_cast<std::size_t>(fresh.size()));
}

Descriptor HeadlessTest::ConnectAsClient(const std::string& portName, int localPort, std::size_t count) {
    Descriptor client;
    const bool connected = WaitFor(
        [&] {
            std::string ignored;
            // A descriptor whose read fails is treated as dropped, and the next step connects
            // anew.
            if (client.IsOpen() && !client.ReadAvailable(ignored))
                client.Close();
            if (!client.IsOpen())
                client = ConnectTo(localPort);
            // Done once the log holds at least count connection lines, so count must include
            // earlier connections written to the same log.
            return Occurrences(LogText(portName, "_SYS.log"), "A TCP/IP connection is established. \r\n") >=
                   count;
        },
        15000);
    if (!connected)
        client.Close();
    return client;
}

std::string HeadlessTest::RuntimeFolder() const {
    return Under(m_home, "runtime/tolvex");
}

std::string HeadlessTest::StoreFile() const {
    return Under(m_home, "config/tolvex/registry.db");
}

std::string HeadlessTest::LogFolder() const {
    return Under(m_home, "Documents/Tolvex");
}

std::string HeadlessTest::LinkPath(const std::string& portName) const {
    return PortDirectory() + "/" + portName;
}

std::string HeadlessTest::PortDirectory() const {
    // Same folder as RuntimeFolder; links and the control socket live there.
    return Under(m_home, "runtime/tolvex");
}

std::string HeadlessTest::ControlSocketPath() const {
    return PortDirectory() + "/control.sock";
}

bool HeadlessTest::WaitUntilReady() {
    // READY=1 follows the loading of the stored ports; a job handed over before would be refused as the
    // load is a job too.
    return m_serviceManager.WaitForMessage("READY=1", 30000) &&
           WaitFor([&] { return std::filesystem::exists(ControlSocketPath()); });
}

bool HeadlessTest::WaitForLink(const std::string& portName) const {
    return WaitFor([&] { return std::filesystem::exists(LinkPath(portName)); });
}

std::string HeadlessTest::LogText(const std::string& prefix, const std::string& suffix) const {
    std::filesystem::path newest;
    const std::filesystem::path folder = Under(m_home, "Documents/Tolvex");
    std::error_code error;
    // With an error_code, a missing log folder yields no entries and so an empty result.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // Among files named "[ prefix ] …suffix", the greatest name by string comparison is taken
        // as the newest.
        if (name.starts_with("[ " + prefix + " ] ") && name.ends_with(suffix) &&
            (newest.empty() || name > newest.filename().string()))
            newest = entry.path();
    }
    return newest.empty() ? std::string() : ReadWholeFile(newest.string());
}
