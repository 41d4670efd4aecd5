// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFixture.h"

#include <cstdlib>
#include <filesystem>

// Builds the engine fixture the engine tests share. SetUp points HOME and XDG_CONFIG_HOME at a
// temporary folder and makes the registry database, store and program log there, so it must run
// before MakeEngine builds an engine over them. The settings helpers fill a PageSettings, and Page
// copies each of its fields into a new page record. Create hands that record to CreatePort and
// waits for the job to end before looking the port up by name. The wait helpers poll port state
// through WaitFor until their deadline.
std::unique_ptr<CVSPDataBasic> PageSettings::Page() const {
    auto page = std::make_unique<CVSPDataBasic>();
    page->PortName = PortName;
    page->VspMode = VspMode;
    page->PeerName = PeerName;
    page->PeerPort = PeerPort;
    page->LocalPort = LocalPort;
    page->LocalAddr = LocalAddr;
    page->TcpServerType = TcpServerType;
    page->SSLUse = SSLUse;
    page->TelComUse = TelComUse;
    page->Sync = Sync;
    page->LogData = LogData;
    page->LogSystem = LogSystem;
    page->Bypass = Bypass;
    page->BypassPortName = BypassPortName;
    page->PortComments = PortComments;
    page->TlsTrust = TlsTrust;
    return page;
}

void EngineTest::SetUp() {
    // Stops the test before the environment and files are set up when the temporary folder has no
    // path.
    ASSERT_FALSE(m_folder.Path().empty());
    const std::string root = m_folder.Path().string();
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    m_portDirectory = root + "/ports";
    // The pseudo-terminal factory and LinkPath both put port links under this directory, so it
    // must exist before any engine is made.
    std::filesystem::create_directories(m_portDirectory);
    m_database = std::make_unique<CRegistryDatabase>(root + "/registry.db");
    m_store = std::make_unique<CRegistryStore>(*m_database);
    m_programLog = std::make_unique<CVSPLog>(root + "/logs");
    m_programLog->OpenSystemLog("TOLVEX");
}

void EngineTest::TearDown() {
    // Destroys the engine while the store, log and notifier it refers to still exist.
    m_engine.reset();
}

void EngineTest::MakeEngine(CPortEngine::DeviceFactory factory) {
    if (!factory)
        factory = CPortEngine::PtyPorts(m_portDirectory);
    m_engine = std::make_unique<CPortEngine>(*m_store, *m_programLog, m_notifier, std::move(factory));
}

bool EngineTest::StartEngineOnTheStore() {
    MakeEngine();
    bool loaded = false;
    // Connected before Start, so a LoadFinished emitted during Start is still seen.
    QObject::connect(m_engine.get(), &CPortEngine::LoadFinished, [&] { loaded = true; });
    m_engine->Start();
    return WaitFor([&] { return loaded; });
}

PageSettings EngineTest::ClientSettings(const std::string& name, int peerPort) {
    PageSettings settings;
    settings.PortName = name;
    settings.VspMode = PortMode::TcpClient;
    settings.PeerName = "127.0.0.1";
    settings.PeerPort = peerPort;
    return settings;
}

PageSettings EngineTest::ServerSettings(const std::string& name, int localPort) {
    PageSettings settings;
    settings.PortName = name;
    settings.VspMode = PortMode::TcpServer;
    settings.LocalPort = localPort;
    return settings;
}

PageSettings EngineTest::UdpSettings(const std::string& name, int peerPort, int localPort) {
    // Keeps the client's peer address, e.g. UdpSettings("COM5", 4000, 4001) gives Udp mode,
    // PeerPort 4000 and LocalPort 4001.
    PageSettings settings = ClientSettings(name, peerPort);
    settings.VspMode = PortMode::Udp;
    settings.LocalPort = localPort;
    return settings;
}

CVSPDataEx* EngineTest::Create(const PageSettings& settings) {
    // Returns nullptr when the engine refuses the record or its job has not ended within WaitFor's
    // deadline.
    if (!m_engine->CreatePort(*settings.Page()))
        return nullptr;
    if (!WaitFor([&] { return !m_engine->JobInProgress(); }))
        return nullptr;
    return m_engine->FindByPortName(settings.PortName);
}

CVSPDataEx* EngineTest::CreateConnectedClient(const std::string& name, const Descriptor& listener,
                                              Descriptor& peer) {
    // The client's peer port is the port the listener is bound to.
    return CreateConnectedClient(ClientSettings(name, LocalPortOf(listener.Fd())), listener, peer);
}

CVSPDataEx* EngineTest::CreateConnectedClient(const PageSettings& settings, const Descriptor& listener,
                                              Descriptor& peer) {
    CVSPDataEx* port = Create(settings);
    if (!port)
        return nullptr;
    peer = AcceptFrom(listener);
    // The port is returned only once the listener accepted it and its socket state reached
    // connected.
    return peer.IsOpen() && WaitForSockState(*port, VSP_SOCKET_CONNECTED) ? port : nullptr;
}

std::string EngineTest::LinkPath(const std::string& portName) const {
    return m_portDirectory + "/" + portName;
}

std::string EngineTest::RowText(const CVSPDataEx& port, int column) const {
    const CPortListModel& rows = m_engine->Rows();
    // The row is found by the port's VspId, since rows may move.
    return rows.data(rows.index(rows.RowOf(port.VspId), column)).toString().toStdString();
}

bool EngineTest::WaitForSockState(const CVSPDataEx& port, int state, int timeoutMs) const {
    return WaitFor([&] { return port.SockState() == state; }, timeoutMs);
}

bool EngineTest::WaitForOpened(const CVSPDataEx& port) const {
    return WaitFor([&] { return port.VspState() == VSP_OPENED; });
}

CommandResult EngineTest::DeleteChecked() {
    return m_engine->DeletePorts(m_engine->CheckedPortNames(), CPortEngine::HeldPorts::Skip);
}
