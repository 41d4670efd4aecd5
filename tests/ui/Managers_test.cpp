// SPDX-License-Identifier: GPL-3.0-or-later
#include "../engine/LoopbackKit.h"
#include "CManagerDlg.h"
#include "CPortListModel.h"
#include "CUiTranslations.h"
#include "CVSPDataEx.h"
#include "ManagerEntries.h"
#include "OptionManagers.h"
#include "Paths.h"
#include "UiText.h"
#include "UiTextIds.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <tuple>

namespace {

// The window with its Option menu's managers, over TCP client ports joined to loopback peers.
class ManagerTest : public WindowTest {
protected:
    // Set up when the fixture is built, so English is in effect for the whole test, including
    // every manager the test opens.
    ManagerTest() : m_english(CUiTranslations::English()) {}

    // A TCP client port in the store whose peer listens on `listener`.
    void StoreClientPort(const std::string& name, const Descriptor& listener, const std::string& comment = {},
                         int logData = 0, int logSystem = 0) {
        CVSPDataBasic port;
        port.PortName = name;
        port.VspMode = PortMode::TcpClient;
        port.PeerName = "127.0.0.1";
        // The peer port is the listener's bound port, so the client connects to that loopback
        // listener.
        port.PeerPort = LocalPortOf(listener.Fd());
        port.PortComments = comment;
        port.LogData = logData;
        port.LogSystem = logSystem;
        // Only stored here; the engine loads these ports when the window starts.
        store->SavePort(port);
    }
    void StartWithManagers() {
        StartWindow();
        // Must follow StartWindow, because it installs the managers into the window's Option menu.
        InstallOptionManagers(*window);
    }
    CVSPDataEx* Port(const std::string& name) { return engine->FindByPortName(name); }
    bool WaitConnected(const std::string& name) {
        // Checks that the port exists before reading its socket state, so the wait also covers the
        // port not yet being loaded.
        return WaitFor([&] { return Port(name) && Port(name)->SockState() == VSP_SOCKET_CONNECTED; });
    }

    // Opens the manager of the Option menu's action as the user does, lets `drive` work in it while it
    // runs modally, then closes it with Escape. False when no manager came up.
    bool RunManager(const char* action, const std::function<void(QDialog&)>& drive) {
        bool ran = false;
        // A zero-delay timer fires on the next turn of the event loop. Once trigger opens the
        // manager modally, that turn happens inside the dialog's own loop, so `drive` runs while
        // the manager is up.
        QTimer::singleShot(0, [&] {
            auto* manager = qobject_cast<CManagerDlg*>(QApplication::activeModalWidget());
            // When no manager is the active modal widget, `ran` stays false; a refusing box, for
            // example, is ignored here.
            if (!manager)
                return;
            ran = true;
            drive(*manager);
            // Escape ends the modal dialog, and only then does trigger return.
            PressKey(*manager, Qt::Key_Escape);
        });
        window->Action(QString::fromLatin1(action))->trigger();
        return ran;
    }
    static void PressKey(QWidget& target, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // sendEvent delivers synchronously, so the key has been handled when this returns.
        QApplication::sendEvent(&target, &press);
    }
    static QListWidget& List(QDialog& manager, const char* name) {
        auto* list = manager.findChild<QListWidget*>(QString::fromLatin1(name));
        // EXPECT rather than ASSERT, since gtest's ASSERT needs a function returning void.
        EXPECT_NE(list, nullptr) << name;
        return *list;
    }
    static void Click(QDialog& manager, const char* button) {
        manager.findChild<QPushButton*>(QString::fromLatin1(button))->click();
    }
    static QStringList Entries(const QListWidget& list) {
        QStringList entries;
        for (int row = 0; row < list.count(); ++row)
            entries.push_back(list.item(row)->text());
        return entries;
    }
    // Clicks the entry, as the user chooses it.
    static void Select(QListWidget& list, const QString& entry) {
        // Exactly one item must match the text, so the click cannot land on an ambiguous entry.
        const QList<QListWidgetItem*> found = list.findItems(entry, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << entry.toStdString();
        // Clicks the item's centre in viewport coordinates, so the selection goes through the
        // list's own mouse handling and selection mode.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(found.front()).center());
    }
    bool RowShowsBypass(const std::string& name) {
        const CPortListModel& rows = engine->Rows();
        // The row is found through the port's VspId, so this follows the model's sort order rather
        // than the store's.
        const QModelIndex cell = rows.index(rows.RowOf(Port(name)->VspId), CPortListModel::PortColumn);
        return cell.data(CPortListModel::ImageRole).toInt() == 4;
    }

    CUiTranslations m_english;
    // Records every message box shown during the test; tests read it through Boxes() and
    // LastText().
    BoxAnswerer m_boxes;
};

TEST_F(ManagerTest, PairMadeInTheBypassManagerForwardsBetweenThePeersUntilItIsDeleted) {
    // COM2's peer listener is a temporary, and COM2 is never waited on; it only fills the lists.
    Descriptor listenerA = ListenOn(), listenerB = ListenOn();
    StoreClientPort("COM10", listenerB, "far end");
    StoreClientPort("COM3", listenerA);
    StoreClientPort("COM2", ListenOn());
    StartWithManagers();
    // Accepting after the window starts takes the connections the client ports make on start-up.
    Descriptor peerA = AcceptFrom(listenerA);
    Descriptor peerB = AcceptFrom(listenerB);
    ASSERT_TRUE(WaitConnected("COM3") && WaitConnected("COM10"));

    ASSERT_TRUE(RunManager("bypassManager", [&](QDialog& manager) {
        EXPECT_EQ(manager.windowTitle(), "Manage Data Bypass");
        QListWidget& first = List(manager, "firstList");
        QListWidget& second = List(manager, "secondList");
        QListWidget& pairs = List(manager, "pairList");
        // Entries are sorted shorter names first, with a comment shown in brackets.
        EXPECT_EQ(Entries(first), QStringList({"COM2", "COM3", "COM10[far end]"}));
        EXPECT_EQ(second.count(), 0);

        // With nothing chosen, making a pair is refused with a box.
        Click(manager, "makeButton");
        EXPECT_EQ(m_boxes.LastText(), UiText(text_id::SelectPort));
        Select(first, "COM3");
        // The second list offers every port except the one chosen in the first.
        EXPECT_EQ(Entries(second), QStringList({"COM2", "COM10[far end]"}));
        Select(second, "COM10[far end]");
        Click(manager, "makeButton");
        // Both paired ports leave the first list, and the second empties until a new first choice
        // is made.
        EXPECT_EQ(Entries(first), QStringList({"COM2"}));
        EXPECT_EQ(second.count(), 0);
        // The pair's text leaves out the comment.
        ASSERT_EQ(Entries(pairs), QStringList({"COM3<-->COM10"}));
        EXPECT_FALSE(pairs.item(0)->icon().isNull());
        EXPECT_TRUE(RowShowsBypass("COM3"));
        EXPECT_TRUE(RowShowsBypass("COM10"));
        // Bytes go between the two peers in both directions through the paired ports.
        ASSERT_TRUE(peerA.Send("from A"));
        EXPECT_EQ(peerB.Receive(6), "from A");
        ASSERT_TRUE(peerB.Send("from B"));
        EXPECT_EQ(peerA.Receive(6), "from B");

        const std::size_t boxesBefore = m_boxes.Boxes().size();
        Click(manager, "deleteButton");
        EXPECT_EQ(m_boxes.Boxes().size(), boxesBefore + 1) << "Delete without a chosen pair refuses";
        Select(pairs, "COM3<-->COM10");
        Click(manager, "deleteButton");
        EXPECT_EQ(pairs.count(), 0);
        // Deleting the pair puts both ports back into the first list in sorted order.
        EXPECT_EQ(Entries(first), QStringList({"COM2", "COM3", "COM10[far end]"}));
        EXPECT_FALSE(RowShowsBypass("COM3"));
        EXPECT_FALSE(RowShowsBypass("COM10"));
    }));

    CVSPDataBasic stored;
    store->ReadPort("COM10", stored);
    // The deletion is also written to the store.
    EXPECT_EQ(stored.Bypass, 0);
    // Unpaired, the peer's bytes go to the port's own application and no longer to the other peer.
    Descriptor application = OpenSerial(LinkPath("COM3"));
    ASSERT_TRUE(WaitFor([&] { return Port("COM3")->VspState() == VSP_OPENED; }));
    ASSERT_TRUE(peerA.Send("own port"));
    EXPECT_EQ(application.Receive(8), "own port");
    std::string leaked;
    // Reads only what has already arrived. An empty result shows the bytes were not forwarded to
    // the former partner.
    peerB.ReadAvailable(leaked);
    EXPECT_EQ(leaked, "");
}

TEST_F(ManagerTest, LogManagerSwitchesBothLogsOfSeveralPortsAtOnce) {
    Descriptor listeners[] = {ListenOn(), ListenOn()};
    StoreClientPort("COM3", listeners[0], "meter");
    StoreClientPort("COM4", listeners[1]);
    // COM5 has its data log on and its system log off.
    StoreClientPort("COM5", ListenOn(), {}, 1, 0);
    StartWithManagers();
    // Only COM3 and COM4 are accepted; COM5's listener was a temporary.
    Descriptor peers[] = {AcceptFrom(listeners[0]), AcceptFrom(listeners[1])};
    ASSERT_TRUE(WaitConnected("COM3") && WaitConnected("COM4"));

    ASSERT_TRUE(RunManager("logManager", [&](QDialog& manager) {
        EXPECT_EQ(manager.windowTitle(), "Manage Log");
        auto* warning = manager.findChild<QLabel*>(QStringLiteral("warningLine"));
        ASSERT_NE(warning, nullptr);
        // The log manager has a warning line; the baud rate manager has none.
        EXPECT_EQ(warning->text(), "The log function may reduce a performance of Tolvex.");
        QListWidget& off = List(manager, "offList");
        QListWidget& on = List(manager, "onList");
        // COM5 has only its data log on: it is in neither list.
        EXPECT_EQ(Entries(off), QStringList({"COM3[meter]", "COM4"}));
        EXPECT_EQ(on.count(), 0);

        Click(manager, "startButton");
        EXPECT_EQ(m_boxes.LastText(), UiText(text_id::SelectPort));
        Select(off, "COM3[meter]");
        // The list takes several selections: after this click COM3 and COM4 are both selected.
        Select(off, "COM4");
        Select(off, "COM4");
        EXPECT_EQ(off.selectedItems().size(), 1) << "a second click takes an entry out of the selection";
        // A third click on COM4 selects it again, so both ports start together.
        Select(off, "COM4");
        Click(manager, "startButton");
        // Started ports move from the off list to the on list, keeping sorted order.
        EXPECT_EQ(off.count(), 0);
        EXPECT_EQ(Entries(on), QStringList({"COM3[meter]", "COM4"}));
    }));

    const char* names[] = {"COM3", "COM4"};
    for (int i = 0; i < 2; ++i) {
        CVSPLog& log = Port(names[i])->PortLog();
        // Both log files of each started port exist.
        ASSERT_TRUE(std::filesystem::exists(log.DataLogPath())) << names[i];
        ASSERT_TRUE(std::filesystem::exists(log.SystemLogPath())) << names[i];
        // Opening the port's link device gives the peer's data an application to reach.
        Descriptor application = OpenSerial(LinkPath(names[i]));
        const std::string payload = std::string("next data of ") + names[i];
        ASSERT_TRUE(peers[i].Send(payload));
        EXPECT_EQ(application.Receive(payload.size()), payload);
        // Logging may lag behind delivery, so the data log is polled until the line appears.
        EXPECT_TRUE(WaitFor([&] {
            return ReadWholeFile(log.DataLogPath()).find("| next data of") != std::string::npos;
        })) << names[i];
    }

    ASSERT_TRUE(RunManager("logManager", [&](QDialog& manager) {
        // A second run of the manager shows COM3 and COM4 already on, and stops COM4 alone.
        Select(List(manager, "onList"), "COM4");
        Click(manager, "stopButton");
        EXPECT_EQ(Entries(List(manager, "offList")), QStringList({"COM4"}));
        EXPECT_EQ(Entries(List(manager, "onList")), QStringList({"COM3[meter]"}));
    }));
    // Stopping closes COM4's data log; COM3's stays open.
    EXPECT_FALSE(Port("COM4")->PortLog().IsDataLogOpen());
    EXPECT_TRUE(Port("COM3")->PortLog().IsDataLogOpen());
}

TEST_F(ManagerTest, BaudRateManagerPacesAPortToItsLineRate) {
    Descriptor listener = ListenOn();
    StoreClientPort("COM3", listener);
    StartWithManagers();
    Descriptor peer = AcceptFrom(listener);
    ASSERT_TRUE(WaitConnected("COM3"));
    Descriptor application = OpenSerial(LinkPath("COM3"));
    // The application sets 9600 on the link device, and the engine's device picks the rate up, as
    // the wait checks.
    ASSERT_TRUE(SetAnyLineRate(application.Fd(), 9600));
    ASSERT_TRUE(WaitFor([&] { return Port("COM3")->Device()->GetBaudRate() == 9600; }));

    ASSERT_TRUE(RunManager("baudrateManager", [&](QDialog& manager) {
        EXPECT_EQ(manager.windowTitle(), "Emulation of Baudrate");
        // The baud rate manager has no warning line.
        EXPECT_EQ(manager.findChild<QLabel*>(QStringLiteral("warningLine")), nullptr);
        Select(List(manager, "offList"), "COM3");
        Click(manager, "startButton");
        EXPECT_EQ(Entries(List(manager, "onList")), QStringList({"COM3"}));
    }));
    CVSPDataBasic stored;
    store->ReadPort("COM3", stored);
    // Starting the emulation is written to the store as StrictBaudrate 1.
    EXPECT_EQ(stored.StrictBaudrate, 1);

    // 9600 bits a second over ten bits a character gives 9600 / 10 = 960 bytes a second.
    const double lineRate = 960.0; // 8N1: ten bits a character
    // Two seconds of line time, so timer granularity cannot matter.
    const std::string data(1920, 'U');
    ASSERT_TRUE(peer.Send(data));
    // Arrival rate at the application's side, measured over all the bytes sent.
    const double toApplication = ArrivalRate(application, data.size());
    std::printf("[ figures  ] 9600 baud, line %.0f B/s: to application %.1f B/s (%.2f %%)\n", lineRate,
                toApplication, 100 * toApplication / lineRate);
    EXPECT_TRUE(PacedToLineRate(toApplication, lineRate)) << toApplication;
}

TEST_F(ManagerTest, EachListOfTheSwitchManagersSaysWhetherItsPortsAreOffOrOn) {
    StartWithManagers();
    const struct {
        // Each row gives a locale factory and the off and on headings expected in that language.
        QLocale (*locale)();
        const char* off;
        const char* on;
    } languages[] = {
        {&CUiTranslations::English, "Off", "On"},
        {&CUiTranslations::Korean, "꺼짐", "켜짐"},
        {&CUiTranslations::Chinese, "关闭", "开启"},
    };
    for (const auto& language : languages) {
        // Scoped to one iteration, so each manager opened inside is built in this language.
        CUiTranslations translations(language.locale());
        for (const char* action : {"logManager", "baudrateManager"}) {
            ASSERT_TRUE(RunManager(action, [&](QDialog& manager) {
                for (const auto& [heading, list, text] : {std::tuple{"offHeading", "offList", language.off},
                                                          std::tuple{"onHeading", "onList", language.on}}) {
                    auto* label = manager.findChild<QLabel*>(QString::fromLatin1(heading));
                    ASSERT_NE(label, nullptr) << action << " " << heading;
                    EXPECT_EQ(label->text(), QString::fromUtf8(text)) << action;
                    // Each heading's buddy is its list, so the label and the list it names stay
                    // tied.
                    EXPECT_EQ(label->buddy(), &List(manager, list)) << action;
                    EXPECT_TRUE(label->isVisible());
                    // Above its list.
                    EXPECT_LT(label->mapTo(&manager, QPoint(0, 0)).y(),
                              List(manager, list).mapTo(&manager, QPoint(0, 0)).y());
                }
            }));
        }
    }
}

TEST_F(ManagerTest, ExitIsRefusedWhileAnyManagerIsOpen) {
    StorePort("COM3");
    StartWithManagers();
    for (const char* action : {"bypassManager", "logManager", "baudrateManager"}) {
        SCOPED_TRACE(action);
        ASSERT_TRUE(RunManager(action, [&](QDialog&) {
            // Asks to exit from inside the modal manager.
            window->RequestExit(CMainWindow::ExitTrigger::Command);
            EXPECT_EQ(m_boxes.LastText(), UiText(text_id::JobInProgress));
            // The refusal shows the job-in-progress box while no engine job runs, so an open
            // manager alone is enough to refuse exit.
            EXPECT_FALSE(engine->JobInProgress());
        }));
        // After Escape the window no longer counts a manager as open.
        EXPECT_FALSE(window->ManagerOpen());
    }
    // The port is still there, so the refused exit did not tear the engine down.
    EXPECT_TRUE(Port("COM3") != nullptr);
}

TEST_F(ManagerTest, BypassManagerIsRefusedWhileAJobRunsAndTheOthersOpen) {
    StorePort("COM3");
    // The window is started by hand, so the start-up load is still running when the managers are
    // tried.
    MakeWindow();
    InstallOptionManagers(*window);
    window->Start();
    // The start-up load is a job from its first moment.
    ASSERT_TRUE(engine->JobInProgress());
    // Refused: no manager came up, and the box names the engine's job.
    EXPECT_FALSE(RunManager("bypassManager", [](QDialog&) {}));
    EXPECT_EQ(m_boxes.LastText(), UiText(text_id::EngineJobInProgress));
    // The log manager opens even while that job runs.
    EXPECT_TRUE(RunManager("logManager", [](QDialog&) {}));
    ASSERT_TRUE(WaitFor([&] { return !engine->JobInProgress(); }));
    EXPECT_TRUE(RunManager("bypassManager", [](QDialog&) {}));
}

TEST_F(ManagerTest, EnterLeavesAManagerOpenAndEscapeClosesIt) {
    StorePort("COM3");
    StartWithManagers();
    for (const char* action : {"bypassManager", "logManager", "baudrateManager"}) {
        SCOPED_TRACE(action);
        QDialog* seen = nullptr;
        ASSERT_TRUE(RunManager(action, [&](QDialog& manager) {
            seen = &manager;
            const std::size_t boxes = m_boxes.Boxes().size();
            // Enter on a focused button would press it, and with nothing selected that shows a box.
            for (QPushButton* button : manager.findChildren<QPushButton*>()) {
                if (button->objectName() == "closeButton")
                    continue;
                button->setFocus();
                PressKey(*button, Qt::Key_Return);
            }
            // Enter sent to the dialog itself must not close it either.
            PressKey(manager, Qt::Key_Enter);
            EXPECT_TRUE(manager.isVisible());
            // No new box, so no button was pressed.
            EXPECT_EQ(m_boxes.Boxes().size(), boxes);
        }));
        EXPECT_NE(seen, nullptr);
        // Escape closed the manager, leaving no modal widget.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// One table row: a description for failure output, the stored ports, and the pair entries expected
// from them.
struct PairListCase {
    const char* what;
    std::vector<StoredPortEntry> ports;
    QStringList entries;
};

StoredPortEntry Paired(const char* name, const char* partner) {
    StoredPortEntry port;
    port.portName = QString::fromLatin1(name);
    port.bypass = 1;
    port.bypassPortName = QString::fromLatin1(partner);
    return port;
}

StoredPortEntry Unpaired(const char* name) {
    // The partner name is still set, so the cases check that bypass 0 alone hides the pair.
    StoredPortEntry port = Paired(name, "COM4");
    port.bypass = 0;
    return port;
}

TEST(ManagerEntries, PairListShowsEachPairOnceSmallerNameFirstInNameOrder) {
    // Cases cover a pair stored from both sides shown once, COM2 before COM10 by shorter name, and
    // a one-sided partner still listed. An empty partner or the port itself, and an unpaired port,
    // give no entry.
    const PairListCase cases[] = {
        {"one pair, longer name stored first",
         {Paired("COM10", "COM2"), Paired("COM2", "COM10")},
         {"COM2<-->COM10"}},
        {"pairs in name order",
         {Paired("COM9", "COM12"), Paired("COM12", "COM9"), Paired("COM1", "COM5"), Paired("COM5", "COM1")},
         {"COM1<-->COM5", "COM9<-->COM12"}},
        {"a partner that does not name the port back is still shown",
         {Paired("COM7", "COM4")},
         {"COM4<-->COM7"}},
        {"no partner, or the port itself", {Paired("COM3", ""), Paired("COM4", "COM4")}, {}},
        {"unpaired ports", {Unpaired("COM3")}, {}},
    };
    for (const PairListCase& c : cases)
        EXPECT_EQ(manager_entries::PairEntries(c.ports), c.entries) << c.what;

    QString first, second;
    // The entry splits at "<-->" into its two names.
    ASSERT_TRUE(manager_entries::SplitPairEntry("COM2<-->COM10", first, second));
    EXPECT_EQ(first, "COM2");
    EXPECT_EQ(second, "COM10");
    // Text without the separator is rejected.
    EXPECT_FALSE(manager_entries::SplitPairEntry("COM2", first, second));
}

TEST(ManagerEntries, EntriesAreSortedByTheirPortNamesShorterFirst) {
    QStringList entries = {"COM10", "COM9[b[x]]", "COM1[z]", "COM2"};
    // Sorting goes by the name before the first '[', shorter first, so COM9[b[x]] sorts as COM9
    // and lands before COM10.
    manager_entries::SortByPortName(entries);
    EXPECT_EQ(entries, QStringList({"COM1[z]", "COM2", "COM9[b[x]]", "COM10"}));
    EXPECT_EQ(manager_entries::PortNameOf("COM9[b[x]]"), "COM9");
    StoredPortEntry port;
    port.portName = "COM3";
    // Without a comment the entry is the bare name; with one, the comment follows in brackets.
    EXPECT_EQ(port.EntryText(), "COM3");
    port.comment = "line printer";
    EXPECT_EQ(port.EntryText(), "COM3[line printer]");
}

} // namespace
