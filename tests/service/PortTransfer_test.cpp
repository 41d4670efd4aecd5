// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupFile.h"
#include "CPortTransfer.h"
#include "CTakenPortNames.h"
#include "EngineFixture.h"
#include "ErrorText.h"
#include "RestoreStaging.h"
#include "StalledNameServer.h"
#include "WaitFor.h"

#include <arpa/inet.h>

#include <filesystem>
#include <fstream>

namespace {

// A client port to stage into a backup. Only its name, peer address and peer port are set.
std::unique_ptr<CVSPDataBasic> StagedClient(const std::string& name, int peerPort) {
    auto port = std::make_unique<CVSPDataBasic>();
    port->PortName = name;
    port->PeerName = "127.0.0.1";
    port->PeerPort = peerPort;
    return port;
}

// Each port names the other as its bypass partner.
void Pair(CVSPDataBasic& a, CVSPDataBasic& b) {
    a.Bypass = b.Bypass = true;
    a.BypassPortName = b.PortName;
    b.BypassPortName = a.PortName;
}

// Ports that have no device: enough for what only the list and the store show.
std::unique_ptr<PortDevice> NoDevice(int, PortDeviceEvents&) {
    // Returns no device, so thousands of ports can be listed without opening anything.
    return nullptr;
}

} // namespace

class PortTransferTest : public EngineTest {
protected:
    // The engine is made and started first, because the name list and the transfer both take
    // references to it and to the store.
    void MakeTransfer(CPortEngine::DeviceFactory factory = {}) {
        MakeEngine(std::move(factory));
        m_engine->Start();
        m_names = std::make_unique<CTakenPortNames>(*m_store, m_portDirectory);
        m_transfer = std::make_unique<CPortTransfer>(*m_engine, *m_names);
    }

    // Each finished job adds its outcome, so Run can spot a job that reported more than once.
    CPortTransfer::Finished Record() {
        return [this](CPortTransfer::Outcome outcome) { m_outcomes.push_back(outcome); };
    }

    // The backup always goes to the same ports.vsp, so a later call overwrites the earlier file.
    // The write is expected to return 0.
    std::string WriteBackup(const std::vector<const PortSettings*>& ports) {
        const std::string path = m_folder.Path().string() + "/ports.vsp";
        EXPECT_EQ(backup_file::Write(path, backup_file::Build(ports).bytes), 0);
        return path;
    }

    // Written in binary mode, so the line endings in the text reach the file exactly as given.
    std::string WriteScript(const std::string& text) {
        const std::string path = m_folder.Path().string() + "/ports.ini";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Runs the job to its end; the outcome it finished with, -1 when it did not finish in time.
    int Run(const std::function<void()>& start, int timeoutMs = 10000) {
        // Cleared first so that outcomes of earlier jobs are not counted. -2 means the job
        // reported more than one outcome.
        m_outcomes.clear();
        start();
        if (!WaitFor([&] { return !m_outcomes.empty() && !m_engine->JobInProgress(); }, timeoutMs))
            return -1;
        return m_outcomes.size() == 1 ? m_outcomes[0] : -2;
    }

    int Restore(const std::string& path, CPortTransfer::ReplaceAnswer answer) {
        return Run([&] { m_transfer->Restore(path, answer, m_notifier, Record()); });
    }

    std::vector<std::string> ListedNames() {
        std::vector<std::string> names;
        for (const PortSettings* port : m_engine->ListedPorts())
            names.push_back(port->PortName);
        return names;
    }

    // Sorted so that the comparisons do not depend on the order the store returns.
    std::vector<std::string> StoredNames() {
        std::vector<std::string> names = m_store->PortKeyNames();
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<CTakenPortNames> m_names;
    std::unique_ptr<CPortTransfer> m_transfer;
    std::vector<int> m_outcomes;
};

// Backup adds the .vsp ending to the path it is given. Restoring into an empty list asks no
// question and brings back the bypass pair, the comment, autostart and a live link. The link
// connects to the listener again.
TEST_F(PortTransferTest, BackupThenRestoreIntoAnEmptyListMakesLivePortsWithoutAQuestion) {
    MakeTransfer();
    Descriptor listener = ListenOn();
    ASSERT_TRUE(Create(ClientSettings("COM3", LocalPortOf(listener.Fd()))));
    PageSettings server = ServerSettings("COM4", FreeTcpPort());
    server.PortComments = "the far end";
    ASSERT_TRUE(Create(server));
    m_engine->SetBypassPair(true, "COM3", "COM4");
    const std::string path = m_folder.Path().string() + "/backup";
    ASSERT_EQ(m_transfer->Backup(path, m_notifier), CPortTransfer::Done);
    m_engine->Rows().SetChecked(0, true);
    m_engine->Rows().SetChecked(1, true);
    ASSERT_TRUE(DeleteChecked());
    ASSERT_TRUE(WaitFor([&] { return m_engine->Rows().RowCount() == 0 && !m_engine->JobInProgress(); }));
    ASSERT_EQ(m_store->CountPortKeys(), 0);
    AcceptFrom(listener); // the first COM3's connection

    m_notifier.questions.clear();
    // Restore takes the full file name, ending included.
    ASSERT_EQ(Restore(path + ".vsp", CPortTransfer::ReplaceAnswer::Ask), CPortTransfer::Done);
    EXPECT_TRUE(m_notifier.questions.empty());
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"COM3", "COM4"}));
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"COM3", "COM4"}));
    CVSPDataEx* com3 = m_engine->FindByPortName("COM3");
    CVSPDataEx* com4 = m_engine->FindByPortName("COM4");
    EXPECT_EQ(com3->BypassPeer(), com4);
    EXPECT_EQ(com4->BypassPeer(), com3);
    EXPECT_EQ(com4->PortComments, "the far end");
    EXPECT_EQ(com3->AutoStart, 1);
    EXPECT_TRUE(std::filesystem::exists(LinkPath("COM3")));
    Descriptor peer = AcceptFrom(listener);
    EXPECT_TRUE(peer.IsOpen());
    EXPECT_TRUE(WaitForSockState(*com3, VSP_SOCKET_CONNECTED));
    EXPECT_TRUE(m_notifier.errors.empty());
}

// COM3 is already listed, so the question is asked once. Answering it false keeps the listed port.
// The backup's COM3 then takes the lowest free name, COM1, and its partner COM4 is pointed at
// COM1. The listed COM3 keeps peer port 1.
TEST_F(PortTransferTest, KeepingTheListedPortsRenamesTakenNamesAndTheirBypassPartner) {
    MakeTransfer();
    ASSERT_TRUE(Create(ClientSettings("COM3", 1)));
    auto com3 = StagedClient("COM3", 2);
    auto com4 = StagedClient("COM4", 3);
    Pair(*com3, *com4);
    const std::string path = WriteBackup({com3.get(), com4.get()});
    m_notifier.answer = false;
    ASSERT_EQ(Restore(path, CPortTransfer::ReplaceAnswer::Ask), CPortTransfer::Done);
    EXPECT_EQ(m_notifier.questions.size(), 1u);
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"COM1", "COM3", "COM4"}));
    CVSPDataEx* renamed = m_engine->FindByPortName("COM1");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->PeerPort, 2);
    EXPECT_EQ(m_engine->FindByPortName("COM4")->BypassPortName, "COM1");
    EXPECT_EQ(m_engine->FindByPortName("COM4")->BypassPeer(), renamed);
    EXPECT_EQ(m_engine->FindByPortName("COM3")->PeerPort, 1);
}

// Replace deletes every listed port before restoring. While an application holds COM5 open, the
// whole restore is refused with the delete refusal and both ports stay. Once COM5 is closed, COM5
// and its link go, and only the backup's COM3 is left, made with no question asked.
TEST_F(PortTransferTest, ReplacingDeletesEveryListedPortFirstUnlessOneIsInUse) {
    MakeTransfer();
    ASSERT_TRUE(Create(ClientSettings("COM3", 1)));
    ASSERT_TRUE(Create(ClientSettings("COM5", 1)));
    auto restored = StagedClient("COM3", 2);
    const std::string path = WriteBackup({restored.get()});

    Descriptor application = OpenSerial(LinkPath("COM5"));
    ASSERT_TRUE(WaitForOpened(*m_engine->FindByPortName("COM5")));
    EXPECT_EQ(Restore(path, CPortTransfer::ReplaceAnswer::Replace), CPortTransfer::Refused);
    EXPECT_EQ(
        m_notifier.errors.back(),
        "You can't delete a virtual port which is using now.\r\n\r\nPlease try again after stop using it.");
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"COM3", "COM5"}));
    application.Close();
    ASSERT_TRUE(WaitFor([&] { return m_engine->FindByPortName("COM5")->IsOpened() == 0; }));

    ASSERT_EQ(Restore(path, CPortTransfer::ReplaceAnswer::Replace), CPortTransfer::Done);
    EXPECT_TRUE(m_notifier.questions.empty());
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"COM3"}));
    EXPECT_EQ(m_engine->FindByPortName("COM3")->PeerPort, 2);
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"COM3"}));
    EXPECT_FALSE(std::filesystem::exists(LinkPath("COM5")));
    EXPECT_TRUE(std::filesystem::exists(LinkPath("COM3")));
}

TEST_F(PortTransferTest, RefusedFilesChangeNothing) {
    MakeTransfer();
    ASSERT_TRUE(Create(ClientSettings("COM3", 1)));
    auto port = StagedClient("COM4", 2);
    const std::string path = WriteBackup({port.get()});
    std::vector<uint8_t> bytes = backup_file::Build({port.get()}).bytes;
    // One bit of the rebuilt bytes is flipped and written over the backup, so the file reads as
    // damaged. A missing path is then refused with errno 2's text.
    bytes[20] ^= 0x40;
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    EXPECT_EQ(Restore(path, CPortTransfer::ReplaceAnswer::Keep), CPortTransfer::Refused);
    EXPECT_EQ(Restore(path + ".missing", CPortTransfer::ReplaceAnswer::Keep), CPortTransfer::Refused);
    EXPECT_EQ(m_notifier.errors,
              (std::vector<std::string>{"The file is damaged.", "[2] No such file or directory\n"}));
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"COM3"}));
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"COM3"}));
}

// PortLimit minus 56 ports go in first; the second file holds the other 57, numbers up to
// PortLimit plus one, which would pass the limit. The one refusal text names the limit 4096, the
// 4040 listed ports and the 57 asked for, and no port is added.
TEST_F(PortTransferTest, AFileThatWouldPassThePortLimitIsRefusedWithTheLimitText) {
    MakeTransfer(NoDevice);
    StagedPorts first;
    std::vector<const PortSettings*> firstPorts, secondPorts;
    constexpr int Listed = restore_staging::PortLimit - 56;
    for (int number = 1; number <= restore_staging::PortLimit + 1; ++number) {
        // first owns every staged port, and the two vectors only point into it, split by number.
        first.push_back(StagedClient("COM" + std::to_string(number), 1));
        (number <= Listed ? firstPorts : secondPorts).push_back(first.back().get());
    }
    ASSERT_EQ(Restore(WriteBackup(firstPorts), CPortTransfer::ReplaceAnswer::Keep), CPortTransfer::Done);
    ASSERT_EQ(m_engine->Rows().RowCount(), Listed);
    EXPECT_EQ(Restore(WriteBackup(secondPorts), CPortTransfer::ReplaceAnswer::Keep), CPortTransfer::Refused);
    ASSERT_EQ(m_notifier.errors.size(), 1u);
    EXPECT_NE(m_notifier.errors[0].find(": 4096\r\n"), std::string::npos);
    EXPECT_NE(m_notifier.errors[0].find(": 4040\r\n"), std::string::npos);
    EXPECT_NE(m_notifier.errors[0].find("57\r\n"), std::string::npos);
    EXPECT_EQ(m_engine->Rows().RowCount(), Listed);
}

TEST_F(PortTransferTest, AScriptMakesLivePortsAndARefusedScriptNone) {
    MakeTransfer();
    const int localPort = FreeTcpPort();
    const std::string good =
        "[COM7]\r\nNetwork=1\r\nLocalPort=" + std::to_string(localPort) + "\r\nComment=made by a script\r\n";
    ASSERT_EQ(Run([&] {
                  m_transfer->ImportScript(WriteScript(good), CPortTransfer::ReplaceAnswer::Ask, m_notifier,
                                           Record());
              }),
              CPortTransfer::Done);
    CVSPDataEx* port = m_engine->FindByPortName("COM7");
    ASSERT_TRUE(port);
    EXPECT_EQ(port->PortComments, "made by a script");
    EXPECT_TRUE(WaitForSockState(*port, VSP_SOCKET_LISTENING));
    Descriptor client = ConnectTo(localPort);
    EXPECT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));

    const std::string bad = "[COM8]\r\nHostAddr=localhost\r\n[COM9]\nNetwork=2\n";
    EXPECT_EQ(Run([&] {
                  m_transfer->ImportScript(WriteScript(bad), CPortTransfer::ReplaceAnswer::Keep, m_notifier,
                                           Record());
              }),
              CPortTransfer::Refused);
    EXPECT_EQ(m_notifier.errors, (std::vector<std::string>{"Please enter host IP address/name.",
                                                           "[COM9] line 3: Script Error."}));
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"COM7"}));
    // A file with no sections ends with NothingToDo rather than Refused.
    EXPECT_EQ(Run([&] {
                  m_transfer->ImportScript(WriteScript("no sections"), CPortTransfer::ReplaceAnswer::Keep,
                                           m_notifier, Record());
              }),
              CPortTransfer::NothingToDo);
}

// While CreatePort's job runs, Restore and ImportScript report Refused through their callbacks
// before returning, and Backup returns Refused. All three tell the same text, and only COM3 is
// made.
TEST_F(PortTransferTest, JobsRefuseWhileAnotherJobRuns) {
    MakeTransfer();
    auto port = StagedClient("COM4", 2);
    const std::string path = WriteBackup({port.get()});
    ASSERT_TRUE(m_engine->CreatePort(*ClientSettings("COM3", 1).Page()));
    ASSERT_TRUE(m_engine->JobInProgress());
    m_transfer->Restore(path, CPortTransfer::ReplaceAnswer::Keep, m_notifier, Record());
    m_transfer->ImportScript(WriteScript("[COM5]\r\n"), CPortTransfer::ReplaceAnswer::Keep, m_notifier,
                             Record());
    EXPECT_EQ(m_transfer->Backup(path, m_notifier), CPortTransfer::Refused);
    EXPECT_EQ(m_outcomes, (std::vector<int>{CPortTransfer::Refused, CPortTransfer::Refused}));
    EXPECT_EQ(m_notifier.errors, std::vector<std::string>(3, "There is a job in progress."));
    ASSERT_TRUE(WaitFor([&] { return !m_engine->JobInProgress(); }));
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"COM3"}));
}

// A backup or script whose host the name server cannot answer right now is refused as a whole, the port
// named, before any listed port is replaced; the event loop serves others while the name server is asked.
TEST_F(PortTransferTest, AFileWhoseHostTheNameServerCannotAnswerIsRefusedWholeAndNamesThePort) {
    MakeTransfer();
    ASSERT_TRUE(Create(ServerSettings("COM1", FreeTcpPort())));
    // Waits for COM1's job to end so that the restore does not meet it.
    ASSERT_TRUE(WaitFor([&] { return !m_engine->JobInProgress(); }));
    StalledNameServer names("stalled.test");
    auto server = std::make_unique<CVSPDataBasic>();
    server->PortName = "COM3";
    server->VspMode = PortMode::TcpServer;
    server->LocalPort = static_cast<uint16_t>(FreeTcpPort());
    auto client = StagedClient("COM4", 2);
    client->PeerName = "stalled.test";
    const std::string backup = WriteBackup({server.get(), client.get()});
    const std::string script =
        WriteScript("[COM5]\r\nNetwork=1\r\nLocalPort=" + std::to_string(FreeTcpPort()) +
                    "\r\n[COM6]\r\nHostAddr=stalled.test\r\n");

    // Restore with Replace asks the name server for COM4's host. Meanwhile COM2 is made and no
    // outcome arrives, so the lookup does not hold the engine. No listed port is deleted while the
    // lookup waits.
    m_outcomes.clear();
    m_transfer->Restore(backup, CPortTransfer::ReplaceAnswer::Replace, m_notifier, Record());
    ASSERT_TRUE(WaitFor([&] { return names.Asked() == 1; }));
    // Waiting for the name server, the engine still changes ports for others.
    ASSERT_TRUE(Create(ServerSettings("COM2", FreeTcpPort())));
    ASSERT_TRUE(WaitFor([&] { return !m_engine->JobInProgress(); }));
    EXPECT_TRUE(m_outcomes.empty());
    // EAI_AGAIN is the resolver's temporary failure. The refusal names COM4 with the resolver's
    // code and its text.
    names.Fail(EAI_AGAIN);
    ASSERT_TRUE(WaitFor([&] { return !m_outcomes.empty(); }));
    EXPECT_EQ(m_outcomes, std::vector<int>{CPortTransfer::Refused});
    const std::string unanswered = ": [" + std::to_string(EAI_AGAIN) + "] " + ErrorMessage(EAI_AGAIN);
    EXPECT_EQ(m_notifier.errors, std::vector<std::string>{"COM4" + unanswered});

    m_notifier.errors.clear();
    EXPECT_EQ(Run([&] {
                  m_transfer->ImportScript(script, CPortTransfer::ReplaceAnswer::Replace, m_notifier,
                                           Record());
              }),
              CPortTransfer::Refused);
    EXPECT_EQ(m_notifier.errors,
              (std::vector<std::string>{"[COM6] line 4" + unanswered, "[COM6] line 4: Script Error."}));
    // Neither Replace run deleted COM1 or COM2, since both were refused before any port was
    // replaced.
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"COM1", "COM2"}));
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"COM1", "COM2"}));

    // Answered, the script's port takes the host's address.
    names.Answer("127.0.0.1");
    ASSERT_EQ(Run([&] {
                  m_transfer->ImportScript(script, CPortTransfer::ReplaceAnswer::Keep, m_notifier, Record());
              }),
              CPortTransfer::Done);
    const CVSPDataEx* made = m_engine->FindByPortName("COM6");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->PeerName, "stalled.test");
    EXPECT_EQ(made->PeerIp, htonl(INADDR_LOOPBACK));
}
