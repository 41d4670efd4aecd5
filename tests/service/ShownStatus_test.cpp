// SPDX-License-Identifier: GPL-3.0-or-later
#include "CApiWatch.h"
#include "CLinkStateReporter.h"
#include "EngineFixture.h"
#include "PortRowText.h"
#include "PortStatusJson.h"
#include "PortView.h"
#include "WaitFor.h"

#include <QJsonArray>

#include <algorithm>

// The window's row, the control socket's status, its watch and the console lines tell a port's state from
// the one status the engine keeps with the port, on real pseudo-terminals and loopback peers.
class ShownStatusTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        MakeEngine();
        m_engine->Start();
        m_watch = std::make_unique<CApiWatch>(
            *m_engine, [] { return true; }, [this](const QJsonObject& event) { m_events.push_back(event); });
        m_reporter = std::make_unique<CLinkStateReporter>(
            *m_engine, m_portDirectory,
            [this](const std::string& line, ConsolePriority) { m_lines.push_back(line); });
    }

    // The link events told of the port, as "state text".
    std::vector<std::string> LinkEvents(const std::string& name) const {
        std::vector<std::string> seen;
        for (const QJsonObject& event : m_events)
            if (event.value("event") == "link" && event.value("name").toString().toStdString() == name)
                seen.push_back(event.value("state").toString().toStdString() + " " +
                               event.value("text").toString().toStdString());
        return seen;
    }

    QJsonObject StatusLink(CVSPDataEx& port) const {
        return port_status_json::Status(port).value("link").toObject();
    }

    // Runs a supervision pass and waits until the retry it starts has failed again.
    bool RetryOnce(const CVSPDataEx& port) {
        m_engine->Supervisor().SupervisionTick();
        return port.SockState() != VSP_SOCKET_CLOSED && WaitForSockState(port, VSP_SOCKET_CLOSED);
    }

    std::unique_ptr<CApiWatch> m_watch;
    std::unique_ptr<CLinkStateReporter> m_reporter;
    std::vector<QJsonObject> m_events;
    std::vector<std::string> m_lines;
};

// The row showed the failure while `status` said "waiting" with the text of a connect; `watch` told a
// connect and a failure on every supervision pass while the console told the failure once.
TEST_F(ShownStatusTest, ARefusedClientShowsItsFailureAlikeEverywhereAndIsToldOnce) {
    const int closedPort = FreeTcpPort();
    CVSPDataEx* port = Create(ClientSettings("COM3", closedPort));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CLOSED));
    const std::string failure = "[111] Connection refused";
    const std::string peer = "127.0.0.1:" + std::to_string(closedPort);
    const std::vector<std::string> toldFirst = LinkEvents("COM3");
    ASSERT_FALSE(toldFirst.empty());
    EXPECT_EQ(toldFirst.back(), "failed " + failure);
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(RowText(*port, CPortListModel::LinkColumn), failure);
        const QJsonObject link = StatusLink(*port);
        EXPECT_EQ(link.value("text").toString().toStdString(), RowText(*port, CPortListModel::LinkColumn));
        EXPECT_EQ(link.value("state"), "failed");
        EXPECT_EQ(link.value("error"), ECONNREFUSED);
        ASSERT_TRUE(RetryOnce(*port));
    }
    EXPECT_EQ(LinkEvents("COM3"), toldFirst);
    const std::string consoleLine = "COM3 -> " + peer + ": " + failure + ", retrying every 5 s";
    EXPECT_EQ(std::count(m_lines.begin(), m_lines.end(), consoleLine), 1);

    // How a retry ends is told once it differs.
    Descriptor listener = ListenOn(closedPort);
    m_engine->Supervisor().SupervisionTick();
    Descriptor accepted = AcceptFrom(listener);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_CONNECTED));
    ASSERT_TRUE(WaitFor([&] { return LinkEvents("COM3").size() == toldFirst.size() + 1; }));
    EXPECT_EQ(LinkEvents("COM3").back(), "connected [Connected] " + peer);
}

// Starting a stopped server drew its row between the link's start and the port's: `watch` told it
// stopped and listening at once.
TEST_F(ShownStatusTest, AStartedServerIsToldListeningOnlyOnceItRuns) {
    const int localPort = FreeTcpPort();
    CVSPDataEx* port = Create(ServerSettings("COM4", localPort));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_LISTENING));
    const std::string listening = "listening [Listening] " + std::to_string(localPort);
    ASSERT_TRUE(WaitFor([&] { return LinkEvents("COM4") == std::vector<std::string>{listening}; }));

    ASSERT_TRUE(m_engine->StopPort(port->VspId));
    ASSERT_TRUE(m_engine->StartPort(port->VspId));
    ASSERT_TRUE(WaitForSockState(*port, VSP_SOCKET_LISTENING));
    QCoreApplication::processEvents();
    EXPECT_EQ(LinkEvents("COM4"),
              (std::vector<std::string>{listening, "stopped [Not Connected] " + std::to_string(localPort),
                                        listening}));
    EXPECT_EQ(StatusLink(*port).value("state"), "listening");
}

TEST_F(ShownStatusTest, AChangedPortIsToldWithItsSettings) {
    CVSPDataEx* port = Create(ServerSettings("COM4", FreeTcpPort()));
    ASSERT_NE(port, nullptr);
    m_engine->SetPortComment(port->VspId, "line printer");
    const auto changed = std::find_if(m_events.begin(), m_events.end(), [](const QJsonObject& event) {
        return event.value("event") == "port_changed";
    });
    ASSERT_NE(changed, m_events.end());
    const QJsonObject settings = changed->value("port").toObject();
    EXPECT_EQ(settings.value("comment"), "line printer");
    EXPECT_EQ(settings.value("mode"), "tcp_server");
    EXPECT_EQ(settings.value("local_port"), port->LocalPort);
}

// A client's IPv6 peer was written "::1:4001" by `status` and the console, and in brackets by servers and
// `list`.
TEST_F(ShownStatusTest, AnIpv6PeerIsWrittenInBracketsEverywhere) {
    Descriptor listener = ListenOn(0, "::1");
    ASSERT_TRUE(listener.IsOpen());
    PageSettings settings = ClientSettings("COM3", LocalPortOf(listener.Fd()));
    settings.PeerName = "::1";
    Descriptor peer;
    CVSPDataEx* port = CreateConnectedClient(settings, listener, peer);
    ASSERT_NE(port, nullptr);
    const std::string shown = "[::1]:" + std::to_string(LocalPortOf(listener.Fd()));
    EXPECT_EQ(RowText(*port, CPortListModel::LinkColumn), "[Connected] " + shown);
    EXPECT_EQ(StatusLink(*port).value("peer").toString().toStdString(), shown);
    EXPECT_TRUE(WaitFor([&] {
        return std::find(m_lines.begin(), m_lines.end(), "COM3 -> " + shown + ": connected") != m_lines.end();
    }));
}

// A window attached to a running Tolvex draws each row from the port's `status`, read back: the row must
// be the one the engine draws, whatever the port's state, and the settings those of the port.
TEST_F(ShownStatusTest, AStatusReadBackDrawsTheRowTheEngineDraws) {
    Descriptor listener = ListenOn(FreeTcpPort());
    Descriptor peer;
    CVSPDataEx* connected = CreateConnectedClient("COM2", listener, peer);
    CVSPDataEx* refused = Create(ClientSettings("COM3", FreeTcpPort()));
    CVSPDataEx* listening = Create(ServerSettings("COM4", FreeTcpPort()));
    CVSPDataEx* stopped = Create(ServerSettings("COM5", FreeTcpPort()));
    ASSERT_TRUE(connected && refused && listening && stopped);
    ASSERT_TRUE(WaitForSockState(*refused, VSP_SOCKET_CLOSED));
    ASSERT_TRUE(WaitForSockState(*listening, VSP_SOCKET_LISTENING));
    ASSERT_TRUE(m_engine->StopPort(stopped->VspId));
    m_engine->SetPortComment(listening->VspId, "line printer");
    ASSERT_TRUE(m_engine->SetStrictBaudrate(true, "COM4"));
    for (CVSPDataEx* port : {connected, refused, listening, stopped}) {
        SCOPED_TRACE(port->PortName);
        const std::optional<PortView> read = port_status_json::ReadStatus(port_status_json::Status(*port));
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(read->settings == port->Settings());
        const PortRowView drawn = MakePortRowView(*port);
        const PortRowView shown = MakePortRowView(*read);
        EXPECT_EQ(shown.texts, drawn.texts);
        EXPECT_EQ(shown.linkLabel, drawn.linkLabel);
        EXPECT_EQ(shown.linkDetail, drawn.linkDetail);
        EXPECT_EQ(shown.portImage, drawn.portImage);
        EXPECT_EQ(shown.linkImage, drawn.linkImage);
        EXPECT_EQ(read->running, port->VspState() != VSP_STOP);
    }
    EXPECT_FALSE(port_status_json::ReadStatus(QJsonObject{{"name", "COM1"}}).has_value());
}
