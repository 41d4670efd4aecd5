// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortEngine.h"
#include "CRegistryDatabase.h"
#include "CRegistryStore.h"
#include "CUserNotifier.h"
#include "CVSPDataEx.h"
#include "CVSPLog.h"
#include "LoopbackKit.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Keeps the English texts of what the engine would have shown; questions get the answer set beforehand.
class RecordingNotifier : public CUserNotifier {
public:
    void Tell(Severity severity, const UserMessage& message) override {
        (severity == Severity::Error     ? errors
         : severity == Severity::Warning ? warnings
                                         : notices)
            .push_back(EnglishText(message));
    }
    bool AskYesNo(const UserMessage& question) override {
        questions.push_back(EnglishText(question));
        return answer;
    }
    void ShowProgressPanel(const UserMessage&, int) override {}
    void AdvanceProgress() override {}
    void HideProgressPanel() override {}
    void ShowMessageDialog(const UserMessage& message) override { dialog = EnglishText(message); }
    void HideMessageDialog() override { dialog.clear(); }

    std::vector<std::string> errors, warnings, notices, questions;
    std::string dialog;
    bool answer = true;
};

// The settings a setup page holds, copyable so that tests can vary them.
struct PageSettings {
    std::string PortName;
    PortMode VspMode = PortMode::TcpClient;
    std::string PeerName = "127.0.0.1";
    int PeerPort = 1470;
    int LocalPort = 1470;
    std::string LocalAddr;
    ServerFamily TcpServerType = ServerFamily::IPv4;
    int SSLUse = false;
    int TelComUse = false;
    int Sync = false;
    int LogData = false;
    int LogSystem = false;
    int Bypass = false;
    std::string BypassPortName;
    std::string PortComments;
    std::string TlsTrust;

    // A page record with these settings.
    std::unique_ptr<CVSPDataBasic> Page() const;
};

// An engine on a store, program log and port directory of its own, in a temporary folder that is also
// the home folder (so the ports' logs land there too).
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the engine; the factory is pseudo-terminal ports unless a test gives its own.
    void MakeEngine(CPortEngine::DeviceFactory factory = {});

    static PageSettings ClientSettings(const std::string& name, int peerPort);
    static PageSettings ServerSettings(const std::string& name, int localPort);
    static PageSettings UdpSettings(const std::string& name, int peerPort, int localPort);

    // Makes and starts the engine, then waits until it has loaded the stored ports; false when it did not.
    bool StartEngineOnTheStore();
    // Deletes the ticked ports as the window does once the user agreed: those in use stay.
    CommandResult DeleteChecked();
    // Creates the port as the Create page does and waits until it is registered.
    CVSPDataEx* Create(const PageSettings& settings);
    // A TCP client port of the listener, once connected to the peer the listener accepted; nullptr when
    // either did not come.
    CVSPDataEx* CreateConnectedClient(const std::string& name, const Descriptor& listener, Descriptor& peer);
    // The same with the client's settings already made from ClientSettings and changed by the test.
    CVSPDataEx* CreateConnectedClient(const PageSettings& settings, const Descriptor& listener,
                                      Descriptor& peer);
    std::string LinkPath(const std::string& portName) const;
    std::string RowText(const CVSPDataEx& port, int column) const;
    bool WaitForSockState(const CVSPDataEx& port, int state, int timeoutMs = 5000) const;
    bool WaitForOpened(const CVSPDataEx& port) const;
    int RowOf(const CVSPDataEx& port) const { return m_engine->Rows().RowOf(port.VspId); }

    TemporaryDirectory m_folder;
    std::string m_portDirectory;
    std::unique_ptr<CRegistryDatabase> m_database;
    std::unique_ptr<CRegistryStore> m_store;
    std::unique_ptr<CVSPLog> m_programLog;
    RecordingNotifier m_notifier;
    std::unique_ptr<CPortEngine> m_engine;
};
