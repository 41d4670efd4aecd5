// SPDX-License-Identifier: GPL-3.0-or-later
#include "CAdvancedSettingsPage.h"
#include "CBasicSettingsForm.h"
#include "CPortListView.h"
#include "CPortSetupPage.h"
#include "CTakenPortNames.h"
#include "CUiTranslations.h"
#include "CVSPDataEx.h"
#include "LoopbackKit.h"
#include "Paths.h"
#include "PortRules.h"
#include "SettingCases.h"
#include "SetupPages.h"
#include "UiText.h"
#include "UiTextIds.h"
#include "WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <arpa/inet.h>
#include <netdb.h>

namespace {

class SetupPagesTest : public WindowTest {
protected:
    void StartWithPages() {
        StartWindow();
        // The taken-names object lives in the fixture, not in the helper. The pages installed on
        // the next line read it until the window exits, including a refresh still queued after the
        // test body, as the queued-refresh test relies on.
        names = std::make_unique<CTakenPortNames>(*store, tolvex_paths::RuntimeDirectory());
        InstallSetupPages(*window, *names);
        createPage = window->findChild<CPortSetupPage*>("createPage");
        editPage = window->findChild<CPortSetupPage*>("editPage");
        ASSERT_TRUE(createPage && editPage);
        window->show();
        window->activateWindow();
        // Waits for the window to become active so that the simulated mouse clicks and key presses
        // land on its widgets. A failing assert here returns only from this helper, so the calling
        // test carries on with whatever pages were found.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Presses the page's button and waits until the request ended; a BoxAnswerer of the caller answers
    // the boxes it shows.
    bool Press(CPortSetupPage& page) {
        // Both flags are captured by reference in the lambda. The connection is removed before
        // returning so the lambda never runs after these locals are gone.
        bool ended = false;
        bool accepted = false;
        auto connection = QObject::connect(&page, &CPortSetupPage::Applied, [&](bool ok) {
            ended = true;
            accepted = ok;
        });
        QTest::mouseClick(&page.ApplyButton(), Qt::LeftButton);
        // The result of WaitFor is ignored. If Applied never arrives within the wait, accepted
        // stays false and the press counts as refused.
        WaitFor([&] { return ended; }, 10000);
        QObject::disconnect(connection);
        return accepted;
    }

    // Types the text key by key after clearing, so the field's input filter applies as it would
    // for a user. The tests call setText instead where they need to bypass that filter, as with
    // the 0 in a client's local port field.
    static void SetField(QLineEdit& field, const QString& text) {
        field.clear();
        QTest::keyClicks(&field, text);
    }

    // Does a linear search over the stored key names. It reads into port only on an exact match;
    // on no match it returns false and leaves port as it was.
    bool StoredPort(const std::string& name, CVSPDataBasic& port) {
        for (const std::string& key : store->PortKeyNames())
            if (key == name) {
                store->ReadPort(key, port);
                return true;
            }
        return false;
    }

    void ClickRow(int row) {
        CPortListView& list = window->PortList();
        const QRect cell = list.visualRect(list.model()->index(row, 0));
        // Clicks the centre of the row's first cell, in viewport coordinates, because the view's
        // visualRect is relative to its viewport.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Constructed for each test so the English texts the expectations compare against are the ones
    // shown. Tests that need another language build their own translations object in a narrower
    // scope.
    CUiTranslations english{CUiTranslations::English()};
    std::unique_ptr<CTakenPortNames> names;
    CPortSetupPage* createPage = nullptr;
    CPortSetupPage* editPage = nullptr;
};

// Holds the enabled state of the four mode-dependent fields. The defaulted equality lets EXPECT_EQ
// compare all four at once and print a mismatch.
struct EnabledFields {
    bool host, hostPort, localPort, serverType;
    bool operator==(const EnabledFields&) const = default;
};

EnabledFields EnabledOf(const CBasicSettingsForm& page) {
    // The order host, host port, local port, server type must match the member order of
    // EnabledFields for the brace initialisation to line up.
    return {page.HostField().isEnabled(), page.HostPortField().isEnabled(), page.LocalPortField().isEnabled(),
            page.ServerTypeBox().isEnabled()};
}

} // namespace

TEST_F(SetupPagesTest, NewCreatePageShowsTheDefaultsAndTheFirstFreeName) {
    // COM1 is stored before the pages start, so the taken-names list counts it and the first free
    // name offered is COM2.
    StorePort("COM1");
    StartWithPages();
    CBasicSettingsForm& page = createPage->ActiveBasicForm();
    EXPECT_EQ(&page, &createPage->SimpleForm());
    EXPECT_TRUE(page.ModeButton(PortMode::TcpClient).isChecked());
    EXPECT_EQ(page.HostField().text(), "");
    EXPECT_EQ(page.HostPortField().text(), "1470");
    EXPECT_EQ(page.LocalPortField().text(), "1470");
    EXPECT_EQ(page.ServerTypeBox().currentText(), "IPv4");
    // The default mode is TCP client, which uses only the host and host port; the local port and
    // server type are greyed.
    EXPECT_EQ(EnabledOf(page), (EnabledFields{true, true, false, false}));
    EXPECT_EQ(page.PortName(), "COM2");
    EXPECT_EQ(page.PortBox().count(), 254);
    EXPECT_FALSE(createPage->AdvancedBox().isChecked());
    EXPECT_EQ(createPage->ApplyButton().text(), "Create");
    EXPECT_EQ(editPage->ApplyButton().text(), "Edit");
    // The Edit page shows an existing port, so its name box and the physical-port switch cannot be
    // changed.
    EXPECT_FALSE(editPage->ActiveBasicForm().PortBox().isEnabled());
    EXPECT_FALSE(editPage->ActiveBasicForm().PhysicalPorts().isEnabled());
    EXPECT_EQ(window->SetupTabs().widget(0), createPage);
    EXPECT_EQ(window->SetupTabs().widget(1), editPage);
}

TEST_F(SetupPagesTest, NetworkModeDecidesWhichFieldsAreEnabled) {
    StartWithPages();
    const struct {
        PortMode mode;
        EnabledFields enabled;
    } cases[] = {
        {PortMode::TcpServer, {false, false, true, true}},
        {PortMode::Udp, {true, true, true, false}},
        {PortMode::TcpClient, {true, true, false, false}},
    };
    CBasicSettingsForm& page = createPage->ActiveBasicForm();
    for (const auto& test : cases) {
        QTest::mouseClick(&page.ModeButton(test.mode), Qt::LeftButton);
        EXPECT_EQ(EnabledOf(page), test.enabled) << "mode " << static_cast<int>(test.mode);
    }
}

TEST_F(SetupPagesTest, AdvancedCarriesTheValuesBothWaysAndRefusesABadPortField) {
    StartWithPages();
    CBasicSettingsForm& simple = createPage->SimpleForm();
    CBasicSettingsForm& tabbed = createPage->TabbedForm();
    QTest::mouseClick(&simple.ModeButton(PortMode::Udp), Qt::LeftButton);
    SetField(simple.HostField(), "10.0.0.7");
    SetField(simple.LocalPortField(), "4001");
    // No port is stored in this test, so the box starts at COM1 and index 4 is COM5, the name
    // checked after the switch.
    simple.PortBox().setCurrentIndex(4);

    // Turning Advanced on swaps the simple form for the tabbed one and copies every value across,
    // so the tabbed form must show the same mode, host, local port and name.
    QTest::mouseClick(&createPage->AdvancedBox(), Qt::LeftButton);
    ASSERT_TRUE(createPage->AdvancedBox().isChecked());
    EXPECT_EQ(&createPage->ActiveBasicForm(), &tabbed);
    EXPECT_TRUE(tabbed.isVisible());
    EXPECT_FALSE(simple.isVisible());
    EXPECT_TRUE(tabbed.ModeButton(PortMode::Udp).isChecked());
    EXPECT_EQ(tabbed.HostField().text(), "10.0.0.7");
    EXPECT_EQ(tabbed.LocalPortField().text(), "4001");
    EXPECT_EQ(tabbed.PortName(), "COM5");
    EXPECT_EQ(EnabledOf(tabbed), (EnabledFields{true, true, true, false}));

    // A value typed into the tabbed form must come back to the simple form when Advanced is turned
    // off again, so the copy works in both directions.
    SetField(tabbed.HostPortField(), "5002");
    QTest::mouseClick(&createPage->AdvancedBox(), Qt::LeftButton);
    ASSERT_FALSE(createPage->AdvancedBox().isChecked());
    EXPECT_TRUE(simple.isVisible());
    EXPECT_EQ(simple.HostPortField().text(), "5002");

    // A port field that holds no port number keeps the layout as it is.
    SetField(simple.LocalPortField(), "0");
    // The answerer is created before the click so the warning box that refuses the switch is
    // answered and its text recorded.
    BoxAnswerer boxes;
    QTest::mouseClick(&createPage->AdvancedBox(), Qt::LeftButton);
    EXPECT_FALSE(createPage->AdvancedBox().isChecked());
    EXPECT_EQ(boxes.LastText(), "Please enter a port number from 1 to 65535.");
}

TEST_F(SetupPagesTest, PortFieldsTakeOnlyDigitsAndOnlyPortNumbersAreSent) {
    StartWithPages();
    CBasicSettingsForm& page = createPage->ActiveBasicForm();
    // Only digits survive typing, so the minus sign, the letters and the plus are dropped, leaving
    // 12.
    SetField(page.HostPortField(), "-1a2+b");
    EXPECT_EQ(page.HostPortField().text(), "12");
    SetField(page.HostField(), "127.0.0.1");
    // Each bad value covers one edge: empty, below 1, just above 65535, and far above. Each must
    // be refused with the range message before anything is stored.
    for (const char* bad : {"", "0", "65536", "99999"}) {
        SetField(page.HostPortField(), bad);
        BoxAnswerer boxes;
        EXPECT_FALSE(Press(*createPage)) << bad;
        EXPECT_EQ(boxes.LastText(), "Please enter a port number from 1 to 65535.") << bad;
    }
    EXPECT_EQ(store->CountPortKeys(), 0);

    // A field the mode does not use is not checked: a client's stored local port may well be 0.
    SetField(page.HostPortField(), "1470");
    // setText bypasses the typing filter to put 0 into the local port, which client mode does not
    // use. The Advanced switch must still succeed.
    page.LocalPortField().setText("0");
    QTest::mouseClick(&createPage->AdvancedBox(), Qt::LeftButton);
    EXPECT_TRUE(createPage->AdvancedBox().isChecked());
}

TEST_F(SetupPagesTest, PageTestsComeBeforeTheEngine) {
    StartWithPages();
    // With no port to edit, the Edit page has nothing to apply.
    EXPECT_FALSE(editPage->ApplyButton().isEnabled());
    CBasicSettingsForm& page = createPage->ActiveBasicForm();
    {
        // An empty host passes the page; the engine refuses it.
        BoxAnswerer boxes;
        EXPECT_FALSE(Press(*createPage));
        EXPECT_EQ(boxes.LastText(), "Please enter host IP address/name.");
    }
    {
        SetField(page.HostField(), "no-such-host.invalid");
        BoxAnswerer boxes;
        EXPECT_FALSE(Press(*createPage));
        addrinfo* found = nullptr;
        // The resolver is asked directly for the same name so the expected code and text match
        // what this machine's resolver reports. The assert guards against a resolver that answers
        // for it.
        const int code = getaddrinfo("no-such-host.invalid", "0", nullptr, &found);
        ASSERT_NE(code, 0);
        // Named as every other surface names the port it refuses.
        EXPECT_EQ(boxes.LastText(), QString("%1: [%2] %3")
                                        .arg(page.PortName())
                                        .arg(code)
                                        .arg(QString::fromLocal8Bit(gai_strerror(code))));
        // After the refused lookup the page must leave its resolving state and enable the button
        // again, so a second attempt is possible.
        EXPECT_FALSE(createPage->Resolving());
        EXPECT_TRUE(createPage->ApplyButton().isEnabled());
    }
    // Both refusals happen before any store write, so no port key exists.
    EXPECT_EQ(store->CountPortKeys(), 0);
}

TEST_F(SetupPagesTest, CreateThenEditAPortFromThePages) {
    StartWithPages();
    // A free port is picked so the server can bind without clashing with another listener on the
    // machine.
    const int localPort = FreeTcpPort();
    CBasicSettingsForm& page = createPage->ActiveBasicForm();
    QTest::mouseClick(&page.ModeButton(PortMode::TcpServer), Qt::LeftButton);
    SetField(page.LocalPortField(), QString::number(localPort));
    SetField(page.CommentField(), "my comment");
    BoxAnswerer boxes;
    ASSERT_TRUE(Press(*createPage));
    // Press returns when the page accepts. The port is listed and stored only after the engine's
    // job ends, hence the wait for one row and no job in progress.
    ASSERT_TRUE(WaitFor([&] { return RowCount() == 1 && !engine->JobInProgress(); }));
    CVSPDataBasic stored;
    ASSERT_TRUE(StoredPort("COM1", stored));
    EXPECT_EQ(stored.VspMode, PortMode::TcpServer);
    EXPECT_EQ(stored.LocalPort, localPort);
    EXPECT_EQ(stored.PortComments, "my comment");
    // The pages are refreshed just after the job's end.
    EXPECT_TRUE(WaitFor([&] { return page.PortBox().findText("COM1") == -1; })) << "COM1 is still offered";
    // With COM1 now taken, the Create page's first free name moves to COM2.
    EXPECT_EQ(page.PortName(), "COM2");

    ClickRow(0);
    // Clicking a row switches the setup tabs to the Edit page and loads that port into it.
    EXPECT_EQ(window->SetupTabs().currentWidget(), editPage);
    CBasicSettingsForm& edit = editPage->ActiveBasicForm();
    ASSERT_EQ(edit.PortName(), "COM1");
    EXPECT_TRUE(edit.ModeButton(PortMode::TcpServer).isChecked());

    Descriptor listener = ListenOn();
    QTest::mouseClick(&edit.ModeButton(PortMode::TcpClient), Qt::LeftButton);
    SetField(edit.HostField(), "localhost");
    // The host port is the listener's own port, so after the edit the port's client connection
    // reaches this listener.
    SetField(edit.HostPortField(), QString::number(LocalPortOf(listener.Fd())));
    // The strict baudrate switch is on the Advanced page, which is reached by ticking the Advanced
    // box first.
    QTest::mouseClick(&editPage->AdvancedBox(), Qt::LeftButton);
    editPage->AdvancedPage().StrictBaudrate().setChecked(true);
    ASSERT_TRUE(Press(*editPage));
    // The link restarts with the new settings: the port now connects to the listener.
    Descriptor peer = AcceptFrom(listener);
    EXPECT_TRUE(peer.IsOpen());
    ASSERT_TRUE(StoredPort("COM1", stored));
    EXPECT_EQ(stored.VspMode, PortMode::TcpClient);
    EXPECT_EQ(stored.PeerName, "localhost");
    // The name localhost is stored as given in PeerName, and its resolved IPv4 loopback address is
    // compared with inet_addr's network-order value.
    EXPECT_EQ(stored.PeerIp, inet_addr("127.0.0.1"));
    EXPECT_EQ(stored.StrictBaudrate, 1);
    // The comment was not touched on the Edit page, so the edit must keep it.
    EXPECT_EQ(stored.PortComments, "my comment");

    // Another port created later leaves the Edit page on the port it shows.
    ASSERT_TRUE(Press(*createPage));
    // The second create takes COM2. The wait covers both the new row and the refresh that removes
    // COM2 from the Create page's box.
    ASSERT_TRUE(WaitFor([&] { return RowCount() == 2 && page.PortBox().findText("COM2") == -1; }));
    EXPECT_EQ(editPage->ActiveBasicForm().PortName(), "COM1");
}

TEST_F(SetupPagesTest, FarEndLineFormatIsChosenOnTheAdvancedPageOfAnRfc2217PortAndKept) {
    StartWithPages();
    CBasicSettingsForm& page = createPage->ActiveBasicForm();
    QTest::mouseClick(&page.ModeButton(PortMode::TcpServer), Qt::LeftButton);
    SetField(page.LocalPortField(), QString::number(FreeTcpPort()));
    QTest::mouseClick(&createPage->AdvancedBox(), Qt::LeftButton);
    CAdvancedSettingsPage& options = createPage->AdvancedPage();
    // The far-end format is greyed until RFC 2217 is ticked, and it starts on its default entry.
    EXPECT_FALSE(options.FarEndDataBits().isEnabled()) << "only an RFC 2217 link carries it";
    EXPECT_EQ(options.FarEndDataBits().currentText(), "Converter's own");
    options.TelCom().setChecked(true);
    ASSERT_TRUE(options.FarEndDataBits().isEnabled());
    options.FarEndDataBits().setCurrentIndex(options.FarEndDataBits().findText("7"));
    options.FarEndParity().setCurrentIndex(options.FarEndParity().findText("Even"));
    BoxAnswerer boxes;
    ASSERT_TRUE(Press(*createPage));
    ASSERT_TRUE(WaitFor([&] { return RowCount() == 1 && !engine->JobInProgress(); }));
    CVSPDataBasic stored;
    ASSERT_TRUE(StoredPort("COM1", stored));
    EXPECT_EQ(stored.FarEndDataBits, 7);
    // The parity chosen as Even is stored as 3 and the data bits as 7.
    EXPECT_EQ(stored.FarEndParity, 3);

    ClickRow(0);
    QTest::mouseClick(&editPage->AdvancedBox(), Qt::LeftButton);
    // The Edit page's Advanced page must load the stored far-end format back into its boxes.
    EXPECT_EQ(editPage->AdvancedPage().FarEndDataBits().currentText(), "7");
    EXPECT_EQ(editPage->AdvancedPage().FarEndParity().currentText(), "Even");
    editPage->AdvancedPage().FarEndParity().setCurrentIndex(0);
    ASSERT_TRUE(Press(*editPage));
    // The store is read again on each poll until the edited parity of 0 appears. The data bits,
    // left alone, must still be 7.
    ASSERT_TRUE(WaitFor([&] { return StoredPort("COM1", stored) && stored.FarEndParity == 0; }));
    EXPECT_EQ(stored.FarEndDataBits, 7);
}

// A job's refresh of the pages is queued after its end, so it may still be on its way when a test is over:
// the window's exit must then find the names the pages read still there.
TEST_F(SetupPagesTest, ARefreshStillQueuedWhenTheTestEndsFindsThePagesWhole) {
    StorePort("COM1");
    StartWithPages();
    CPortEngine& portEngine = *engine;
    // The test body only posts the refresh. Because the connection is queued, it runs after the
    // body, during teardown, where it must find the pages and the taken names still alive.
    QMetaObject::invokeMethod(
        &portEngine, [&portEngine] { emit portEngine.SetupPagesRefresh(); }, Qt::QueuedConnection);
}

TEST_F(SetupPagesTest, TheListenAddressOfAServerIsSetOnTheAdvancedPageAndChecked) {
    StartWithPages();
    // The tabbed form is used because Advanced is turned on next, which makes the tabbed form the
    // active one.
    CBasicSettingsForm& page = createPage->TabbedForm();
    QTest::mouseClick(&createPage->AdvancedBox(), Qt::LeftButton);
    QLineEdit& address = createPage->AdvancedPage().ListenAddress();
    EXPECT_FALSE(address.isEnabled()) << "a client listens on nothing";
    QTest::mouseClick(&page.ModeButton(PortMode::Udp), Qt::LeftButton);
    EXPECT_TRUE(address.isEnabled());
    QTest::mouseClick(&page.ModeButton(PortMode::TcpServer), Qt::LeftButton);
    ASSERT_TRUE(address.isEnabled());
    const int localPort = FreeTcpPort();
    SetField(page.LocalPortField(), QString::number(localPort));
    // The server type is IPv4 by default, so the IPv6 loopback as listen address must be refused
    // before anything is stored.
    SetField(address, "::1");
    {
        BoxAnswerer boxes;
        EXPECT_FALSE(Press(*createPage));
        EXPECT_EQ(boxes.LastText(),
                  "The listen address must be an IPv4 address for an IPv4 server and an IPv6 "
                  "address for an IPv6 server.");
        EXPECT_EQ(store->CountPortKeys(), 0);
    }
    SetField(address, "127.0.0.1");
    BoxAnswerer boxes;
    ASSERT_TRUE(Press(*createPage));
    ASSERT_TRUE(WaitFor([&] { return RowCount() == 1 && !engine->JobInProgress(); }));
    CVSPDataBasic stored;
    ASSERT_TRUE(StoredPort("COM1", stored));
    EXPECT_EQ(stored.LocalAddr, "127.0.0.1");
    const CVSPDataEx* port = engine->FindByPortName("COM1");
    ASSERT_NE(port, nullptr);
    // The port must reach the listening state on the given address, not merely be stored.
    EXPECT_TRUE(WaitFor([&] { return port->SockState() == VSP_SOCKET_LISTENING; }));

    ClickRow(0);
    QTest::mouseClick(&editPage->AdvancedBox(), Qt::LeftButton);
    QLineEdit& shown = editPage->AdvancedPage().ListenAddress();
    EXPECT_EQ(shown.text(), "127.0.0.1");
    // Emptying the listen address on the Edit page is accepted and stored as an empty address.
    SetField(shown, "");
    ASSERT_TRUE(Press(*editPage));
    ASSERT_TRUE(WaitFor([&] { return StoredPort("COM1", stored) && stored.LocalAddr.empty(); }));
}

TEST_F(SetupPagesTest, UpAndDownLoadTheEditPageAndARefusedApplyKeepsWhatWasTyped) {
    StorePort("COM1", "first");
    StorePort("COM2", "second");
    StartWithPages();
    ClickRow(0);
    EXPECT_EQ(editPage->ActiveBasicForm().PortName(), "COM1");
    // The arrow keys move the list's highlight, and the Edit page follows each move.
    QTest::keyClick(&window->PortList(), Qt::Key_Down);
    EXPECT_EQ(editPage->ActiveBasicForm().PortName(), "COM2");
    QTest::keyClick(&window->PortList(), Qt::Key_Up);
    EXPECT_EQ(editPage->ActiveBasicForm().PortName(), "COM1");

    // A comment edited in the list reaches the page showing that port.
    QAbstractItemModel& rows = *window->PortList().model();
    // Column 3 of the list model is edited here, and the Edit page's comment field must show the
    // new text at once.
    ASSERT_TRUE(rows.setData(rows.index(0, 3), "renamed", Qt::EditRole));
    EXPECT_EQ(editPage->ActiveBasicForm().CommentField().text(), "renamed");

    // Both are TCP servers on port 0 (the system's pick): as a UDP port without a host, COM1 is refused,
    // and the pages keep every field the user changed.
    for (CPortSetupPage* page : {editPage, createPage}) {
        CBasicSettingsForm& basic = page->ActiveBasicForm();
        QTest::mouseClick(&basic.ModeButton(PortMode::Udp), Qt::LeftButton);
        basic.HostField().clear();
        SetField(basic.LocalPortField(), "4000");
        SetField(basic.CommentField(), "typed");
        // The Sync switch on the Advanced page is also changed, to check that a refusal keeps
        // Advanced settings as well as basic fields.
        page->AdvancedPage().Sync().setChecked(true);
        BoxAnswerer boxes;
        EXPECT_FALSE(Press(*page));
        EXPECT_EQ(boxes.LastText(), "Please enter host IP address/name.");
        EXPECT_TRUE(basic.ModeButton(PortMode::Udp).isChecked());
        EXPECT_EQ(basic.LocalPortField().text(), "4000");
        EXPECT_EQ(basic.CommentField().text(), "typed");
        EXPECT_TRUE(page->AdvancedPage().Sync().isChecked());
    }
    // Neither refused apply wrote anything, so the store still holds the comment set through the
    // list.
    EXPECT_EQ(StoredComment("COM1"), "renamed");
    // Clicking the port's row again shows what is stored.
    ClickRow(0);
    EXPECT_EQ(editPage->ActiveBasicForm().CommentField().text(), "renamed");
}

TEST_F(SetupPagesTest, OptionsTheModeExcludesAreGreyedWithTheRefusalAsTheirTip) {
    StartWithPages();
    CBasicSettingsForm& basic = createPage->ActiveBasicForm();
    CAdvancedSettingsPage& options = createPage->AdvancedPage();
    QCheckBox& ssl = options.Ssl();
    QCheckBox& telCom = options.TelCom();
    // A greyed option must be disabled and unticked, and its tooltip must end with the refusal.
    // The normal tip text may come before it.
    auto greyedFor = [](const QCheckBox& box, const QString& refusal) {
        return !box.isEnabled() && !box.isChecked() && box.toolTip().endsWith(refusal);
    };
    EXPECT_TRUE(ssl.isEnabled() && telCom.isEnabled());

    ssl.setChecked(true);
    EXPECT_TRUE(greyedFor(telCom, "Telnet COM Port Control(RFC2217) option can't use with SSL."));
    ssl.setChecked(false);
    EXPECT_TRUE(telCom.isEnabled());
    telCom.setChecked(true);
    EXPECT_TRUE(greyedFor(
        ssl, QString::fromUtf8("SSL can\u2019t use with Telnet COM Port Control(RFC2217) option.")));
    EXPECT_TRUE(options.FarEndDataBits().isEnabled());

    // A ticked switch the new mode excludes is switched off with it.
    QTest::mouseClick(&basic.ModeButton(PortMode::Udp), Qt::LeftButton);
    EXPECT_TRUE(greyedFor(telCom, "Telnet COM Port Control(RFC2217) option can't use with UDP."));
    EXPECT_TRUE(greyedFor(ssl, "SSL can't use with UDP."));
    EXPECT_FALSE(options.FarEndDataBits().isEnabled());

    {
        // The mode is left and re-entered inside the Korean scope so the refusal tips are rebuilt
        // in that language.
        CUiTranslations korean(CUiTranslations::Korean());
        QTest::mouseClick(&basic.ModeButton(PortMode::TcpServer), Qt::LeftButton);
        QTest::mouseClick(&basic.ModeButton(PortMode::Udp), Qt::LeftButton);
        EXPECT_TRUE(greyedFor(ssl, QString::fromUtf8("SSL은 UDP와 함께 사용할 수 없습니다.")));
    }
    QTest::mouseClick(&basic.ModeButton(PortMode::TcpServer), Qt::LeftButton);
    EXPECT_TRUE(ssl.isEnabled() && telCom.isEnabled());
    // Back in TCP server mode both options are enabled and the SSL tip is the plain tip alone,
    // with no refusal appended.
    EXPECT_EQ(ssl.toolTip(), UiText(text_id::SslTip));
}

TEST_F(SetupPagesTest, TheEditPageFollowsTheHighlightedRowAndIsEmptiedWhenItsPortIsGone) {
    StorePort("COM1", "first");
    StorePort("COM2", "second");
    StorePort("COM3", "third");
    StartWithPages();
    auto shown = [&] { return editPage->ActiveBasicForm().PortName(); };
    auto emptied = [&] {
        return !editPage->isEnabled() && shown().isEmpty() &&
               editPage->ActiveBasicForm().CommentField().text().isEmpty();
    };
    EXPECT_TRUE(emptied()) << "no port is highlighted yet";

    CPortListView& list = window->PortList();
    auto rightClick = [&](int row) {
        // Right-clicking a cell in column 1 must highlight the row as a left click does, and the
        // Edit page follows.
        const QRect cell = list.visualRect(list.model()->index(row, 1));
        QTest::mouseClick(list.viewport(), Qt::RightButton, {}, cell.center());
    };
    rightClick(1);
    EXPECT_EQ(shown(), "COM2");
    EXPECT_TRUE(editPage->isEnabled());
    EXPECT_TRUE(editPage->ApplyButton().isEnabled());
    rightClick(0);
    EXPECT_EQ(shown(), "COM1");

    // The list highlights a neighbour of the deleted port, or nothing; the page follows.
    BoxAnswerer boxes(true);
    window->Action("delete")->trigger();
    ASSERT_TRUE(WaitFor([&] { return RowCount() == 2 && !engine->JobInProgress(); }, 10000));
    // Which row, if any, the list highlights after a delete is left to the list. The page must
    // show that port or be emptied, and never the deleted COM1.
    const CVSPDataEx* highlighted = engine->Find(list.SelectedVspId());
    if (highlighted)
        EXPECT_EQ(shown(), QString::fromStdString(highlighted->PortName));
    else
        EXPECT_TRUE(emptied());
    EXPECT_NE(shown(), "COM1");

    // Clearing the highlight empties and disables the Edit page, including its button.
    list.clearSelection();
    EXPECT_TRUE(emptied());
    EXPECT_FALSE(editPage->ApplyButton().isEnabled());
    ClickRow(1);
    EXPECT_EQ(shown(), "COM3");
    EXPECT_TRUE(editPage->isEnabled());
    // Deleting every port leaves nothing to highlight, so the page ends emptied.
    window->Action("deleteAll")->trigger();
    ASSERT_TRUE(WaitFor([&] { return RowCount() == 0 && !engine->JobInProgress(); }, 10000));
    EXPECT_TRUE(emptied());
}

TEST_F(SetupPagesTest, EverySwitchOfTheAdvancedPageSaysWhatItDoesInTheChosenLanguage) {
    const QString readme = [] {
        // The file path comes from the build's TOLVEX_README definition. An unreadable file gives
        // an empty string, which the next assert refuses.
        QFile file(QStringLiteral(TOLVEX_README));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    ASSERT_FALSE(readme.isEmpty());
    auto switches = [](const CAdvancedSettingsPage& options) {
        return std::vector<QCheckBox*>{&options.StrictBaudrate(), &options.Ssl(), &options.TelCom(),
                                       &options.Sync()};
    };
    std::vector<QString> english;
    {
        CAdvancedSettingsPage options;
        for (QCheckBox* box : switches(options)) {
            english.push_back(box->toolTip());
            EXPECT_FALSE(box->toolTip().isEmpty()) << box->text().toStdString();
            // Each English tooltip must appear word for word in the readme.
            EXPECT_TRUE(readme.contains(box->toolTip())) << box->toolTip().toStdString();
        }
    }
    for (QLocale (*locale)() : {&CUiTranslations::Korean, &CUiTranslations::Chinese}) {
        // The page is built inside the translations scope, so its tooltips are made in that
        // language. Each must differ from the English tip at the same index.
        CUiTranslations translations(locale());
        CAdvancedSettingsPage options;
        const std::vector<QCheckBox*> boxes = switches(options);
        for (std::size_t index = 0; index < boxes.size(); ++index) {
            EXPECT_FALSE(boxes[index]->toolTip().isEmpty());
            EXPECT_NE(boxes[index]->toolTip(), english[index]);
        }
    }
}

// Only a TLS client chooses what to verify its server against; the choice, its CA file and its name go
// both ways, and a CA file left empty is refused rather than taken for "off".
TEST_F(SetupPagesTest, WhatATlsClientVerifiesItsServerAgainstIsChosenOnTheAdvancedPage) {
    CAdvancedSettingsPage options;
    CVSPDataBasic port;
    port.SSLUse = true;
    port.TlsTrust = "/etc/tolvex/ca.pem";
    port.TlsServerName = "converter.test";
    // An SSL port with a CA file path loads with the verify box on index 2, and both the CA file
    // field and the server name field are enabled.
    options.LoadPort(port);
    EXPECT_EQ(options.VerifyServer().currentIndex(), 2);
    EXPECT_EQ(options.CaFile().text(), "/etc/tolvex/ca.pem");
    EXPECT_TRUE(options.CaFile().isEnabled());
    EXPECT_TRUE(options.ServerName().isEnabled());
    CVSPDataBasic read;
    options.ReadInto(read);
    EXPECT_EQ(read.TlsTrust, port.TlsTrust);
    EXPECT_EQ(read.TlsServerName, port.TlsServerName);

    // Index 1 stores the SystemTrustStore value as the trust and greys the CA file field. Index 0
    // stores an empty trust and an empty server name.
    options.VerifyServer().setCurrentIndex(1);
    EXPECT_FALSE(options.CaFile().isEnabled());
    options.ReadInto(read);
    EXPECT_EQ(read.TlsTrust, SystemTrustStore);
    options.VerifyServer().setCurrentIndex(0);
    EXPECT_FALSE(options.ServerName().isEnabled());
    options.ReadInto(read);
    EXPECT_EQ(read.TlsTrust, "");
    EXPECT_EQ(read.TlsServerName, "");
    EXPECT_FALSE(options.VerifyServer().toolTip().isEmpty());

    options.VerifyServer().setCurrentIndex(2);
    options.CaFile().clear();
    options.ReadInto(read);
    // Index 2 with an empty CA file reads back into a port that the text rule check reports as
    // broken, so it is refused rather than treated as no verification.
    EXPECT_TRUE(port_rules::BrokenTextRule(read).has_value());

    // Verification is greyed for a server, and for a client with SSL off.
    options.FollowNetworkMode(PortMode::TcpServer);
    EXPECT_FALSE(options.VerifyServer().isEnabled());
    options.FollowNetworkMode(PortMode::TcpClient);
    options.Ssl().setChecked(false);
    EXPECT_FALSE(options.VerifyServer().isEnabled());
}

TEST_F(SetupPagesTest, UsePhysicalPortOffersTheMachinesSerialPorts) {
    // A link named COM1 in the runtime directory to the first serial device is made before the
    // pages start, so COM1 counts as taken.
    std::filesystem::create_symlink("/dev/ttyS0", tolvex_paths::RuntimeDirectory() / "COM1");
    StartWithPages();
    if (names->SystemSerialPorts().empty())
        GTEST_SKIP() << "/dev/ttyS0 is missing or cannot be opened as a serial device here";
    CBasicSettingsForm& page = createPage->ActiveBasicForm();
    // Without physical ports, COM1 is taken by the link and the box starts at COM2. With physical
    // ports it offers the machine's ports, starting at COM1.
    EXPECT_EQ(page.PortBox().itemText(0), "COM2");
    QTest::mouseClick(&page.PhysicalPorts(), Qt::LeftButton);
    EXPECT_EQ(page.PortBox().itemText(0), "COM1");
    QTest::mouseClick(&page.PhysicalPorts(), Qt::LeftButton);
    EXPECT_EQ(page.PortBox().itemText(0), "COM2");
}

TEST_F(SetupPagesTest, PortBoxIsFilledAgainWhenItTakesTheFocus) {
    StartWithPages();
    CBasicSettingsForm& page = createPage->ActiveBasicForm();
    ASSERT_EQ(page.PortName(), "COM1");
    // Another program of the user made COM1 meanwhile.
    StorePort("COM1");
    page.PortBox().setFocus();
    EXPECT_TRUE(WaitFor([&] { return page.PortBox().itemText(0) == "COM2"; }));
}

TEST_F(SetupPagesTest, TabInAPortFieldGoesToTheButtonAndEnterOrEscapeDoNothing) {
    StartWithPages();
    CBasicSettingsForm& page = createPage->ActiveBasicForm();
    SetField(page.HostField(), "127.0.0.1");
    page.HostPortField().setFocus();
    // Tab from the host port field must move focus straight to the Apply button.
    QTest::keyClick(&page.HostPortField(), Qt::Key_Tab);
    EXPECT_TRUE(createPage->ApplyButton().hasFocus());

    bool ended = false;
    QObject connections; // ends the connection before the window's exit after the test
    QObject::connect(window.get(), &CMainWindow::Ended, &connections, [&] { ended = true; });
    BoxAnswerer boxes;
    // Return, Enter and Escape are sent both to a field and to the button. None of them may apply,
    // show a box or end the window.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(&page.HostField(), key);
        QTest::keyClick(&createPage->ApplyButton(), key);
    }
    // Any queued reaction to the keys is run before the checks, so a deferred apply or exit would
    // show up here.
    RunQueuedWork();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(ended);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(store->CountPortKeys(), 0);
}

// The table every surface is tried with (see tests/e2e/SettingsRules_test.cpp), given on the Create page
// over a real engine: the page takes and refuses what the other surfaces do, wherever it can hold the case.
TEST_F(SetupPagesTest, TheCreatePageTakesAndRefusesWhatEverySurfaceDoes) {
    StartWithPages();
    QTest::mouseClick(&createPage->AdvancedBox(), Qt::LeftButton);
    ASSERT_TRUE(createPage->AdvancedBox().isChecked());
    CAdvancedSettingsPage& options = createPage->AdvancedPage();
    int tried = 0;
    for (const SettingCase& test : SettingCases()) {
        // The page greys the switch the other excludes, and the far-end format without RFC 2217.
        if ((test.tls && test.telCom) || (!test.farEnd.empty() && !test.telCom))
            continue;
        CBasicSettingsForm& page = createPage->ActiveBasicForm();
        // Only the free names the box offers can be chosen.
        if (!test.name.empty()) {
            const int offered = page.PortBox().findText(QString::fromStdString(test.name));
            if (offered < 0)
                continue;
            page.PortBox().setCurrentIndex(offered);
        }
        // Clients get the case's host and a fixed host port of 4001. Servers get a free local port
        // so each bind succeeds.
        if (test.IsClient()) {
            QTest::mouseClick(&page.ModeButton(PortMode::TcpClient), Qt::LeftButton);
            // The host is set without typing so the case's text reaches the field as given.
            page.HostField().setText(QString::fromStdString(test.host));
            SetField(page.HostPortField(), "4001");
        } else {
            QTest::mouseClick(&page.ModeButton(PortMode::TcpServer), Qt::LeftButton);
            SetField(page.LocalPortField(), QString::number(FreeTcpPort()));
        }
        page.CommentField().setText(QString::fromStdString(test.comment));
        // Cases whose comment or host the fields would not hold exactly are skipped, since the
        // page could not send them.
        if (page.CommentField().text().toStdString() != test.comment ||
            page.HostField().text().toStdString() != test.host)
            continue;
        // The Advanced tab is not the one shown.
        options.TelCom().setChecked(test.telCom);
        // Index 0 is chosen for no far-end format. Index 3 is expected to yield 7 data bits and
        // parity 3, as checked after creation.
        options.FarEndDataBits().setCurrentIndex(test.farEnd.empty() ? 0 : 3);
        options.FarEndParity().setCurrentIndex(test.farEnd.empty() ? 0 : 3);
        // Only cases actually pressed are counted, for the lower bound at the end.
        ++tried;

        BoxAnswerer boxes;
        const bool taken = Press(*createPage);
        // The refusal text is cut to 300 characters to keep failure messages short.
        EXPECT_EQ(taken, test.taken) << test.what << ": " << boxes.LastText().left(300).toStdString();
        if (!taken && !test.says.empty()) {
            EXPECT_TRUE(boxes.LastText().contains(QString::fromStdString(test.says)))
                << test.what << ": " << boxes.LastText().left(300).toStdString();
        }
        if (!taken)
            continue;
        ASSERT_TRUE(WaitFor([&] { return RowCount() == 1 && !engine->JobInProgress(); }));
        const std::vector<std::string> made = engine->ListedPortNames();
        if (!test.farEnd.empty()) {
            const CVSPDataEx* port = engine->FindByPortName(made.at(0));
            EXPECT_EQ(port->FarEndDataBits, 7);
            EXPECT_EQ(port->FarEndParity, 3);
        }
        // Each created port is deleted and the list waited empty, so the next case starts with no
        // rows and the same free names.
        ASSERT_TRUE(engine->DeletePorts(made, CPortEngine::HeldPorts::Refuse));
        ASSERT_TRUE(WaitFor([&] { return RowCount() == 0 && !engine->JobInProgress(); }, 10000));
    }
    // Comments, names the box offers, hosts and the far-end format with RFC 2217 at least.
    EXPECT_GE(tried, 10);
    // Every created port was deleted, so no key is left in the store.
    EXPECT_EQ(store->CountPortKeys(), 0);
}
