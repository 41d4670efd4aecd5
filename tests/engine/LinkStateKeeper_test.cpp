// SPDX-License-Identifier: GPL-3.0-or-later
#include "CEngineContext.h"
#include "CLinkStateKeeper.h"
#include "EngineFixture.h"
#include "LinkStateCode.h"

#include <cerrno>
#include <optional>

// The keeper on a context of its own, with one port that has a row and no device: what it does to the
// state, the row and the program's log.
class LinkStateKeeperTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        m_context = std::make_unique<CEngineContext>(*m_store, *m_programLog, m_notifier);
        auto record = std::make_unique<CVSPDataEx>(*m_programLog);
        record->VspId = m_context->Table().AllocateId();
        record->PortName = "COM1";
        record->PeerName = "peer.test";
        record->PeerPort = 4001;
        m_port = record.get();
        m_context->Table().Register(std::move(record));
        m_context->Rows().AppendRow(m_port->VspId, "COM1", {}, false);
    }

    // The link column's text at every redraw of the row from now on.
    std::vector<std::string>& Redraws() {
        QObject::connect(&m_context->Rows(), &QAbstractItemModel::dataChanged, &m_context->Rows(),
                         [this] { m_redraws.push_back(LinkText()); });
        return m_redraws;
    }
    std::string LinkText() const {
        const CPortListModel& rows = m_context->Rows();
        return rows.data(rows.index(0, CPortListModel::LinkColumn)).toString().toStdString();
    }
    CLinkStateKeeper& Keeper() { return m_context->LinkStates(); }

    std::unique_ptr<CEngineContext> m_context;
    CVSPDataEx* m_port = nullptr;
    std::vector<std::string> m_redraws;
};

TEST_F(LinkStateKeeperTest, AChangeTheTableDoesNotListIsRefusedWithOneLineInTheProgramLog) {
    const std::vector<std::string>& redraws = Redraws();
    Keeper().Enter(*m_port, LinkState::Connected);
    EXPECT_EQ(m_port->SockState(), VSP_SOCKET_NOT_CONNECTED);
    EXPECT_TRUE(redraws.empty());
    const std::string log = ReadWholeFile(m_programLog->SystemLogPath());
    const std::string line = "[LINK] COM1: the link state 2000 -> 2001 is refused.\r\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;

    Keeper().Enter(*m_port, LinkState::Connecting);
    EXPECT_EQ(m_port->SockState(), VSP_SOCKET_CONNECTING);
    EXPECT_EQ(ReadWholeFile(m_programLog->SystemLogPath()).find("2000 -> 2003"), std::string::npos);
}

TEST_F(LinkStateKeeperTest, AChangeRedrawsTheRowByItself) {
    const std::vector<std::string>& redraws = Redraws();
    Keeper().Enter(*m_port, LinkState::Connecting);
    EXPECT_EQ(redraws, std::vector<std::string>{"[Connecting] peer.test:4001"});
    // The same state again is no change.
    Keeper().Enter(*m_port, LinkState::Connecting);
    EXPECT_EQ(redraws.size(), 1u);
}

// A link taken down and opened again under a hold shows once, where it ended: a watcher of the rows never
// sees it not connected in between.
TEST_F(LinkStateKeeperTest, UnderAHoldTheRowShowsOnlyWhereTheChangesEnded) {
    Keeper().Enter(*m_port, LinkState::Connecting);
    const std::vector<std::string>& redraws = Redraws();
    {
        CLinkStateKeeper::Hold rows(Keeper());
        Keeper().TakeLinkDown(*m_port);
        Keeper().Enter(*m_port, LinkState::Connecting);
        EXPECT_TRUE(redraws.empty());
    }
    EXPECT_EQ(redraws, std::vector<std::string>{"[Connecting] peer.test:4001"});
}

// A client that failed waits for its reconnect showing the failure, also when the failure came under a
// hold.
TEST_F(LinkStateKeeperTest, AwaitingTheReconnectKeepsWhatTheRowShows) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        Keeper().TakeLinkDown(*m_port);
        {
            std::optional<CLinkStateKeeper::Hold> rows;
            if (held)
                rows.emplace(Keeper());
            m_port->Side().lastSockError = ECONNREFUSED;
            Keeper().Enter(*m_port, LinkState::Error);
            Keeper().Enter(*m_port, LinkState::AwaitingReconnect);
        }
        EXPECT_EQ(m_port->SockState(), VSP_SOCKET_CLOSED);
        EXPECT_EQ(LinkText().rfind("[111] ", 0), 0u) << LinkText();
    }
}
