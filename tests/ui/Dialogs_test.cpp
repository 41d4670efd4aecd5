// SPDX-License-Identifier: GPL-3.0-or-later
#include "CAboutDlg.h"
#include "CMsgDlg.h"
#include "CPortListModel.h"
#include "CPortListView.h"
#include "CProgressPanel.h"
#include "CTextProgressCtrl.h"
#include "CTrafficPage.h"
#include "CTrayIcon.h"
#include "CVSPDataEx.h"
#include "CVspInfoDlg.h"
#include "WindowFixture.h"

#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <WaitFor.h>
#include <openssl/crypto.h>

TEST(TextProgress, ShowsTheWholePercentOfItsSteps) {
    const struct {
        int counter, upper, percent;
    } cases[] = {{0, 3, 0}, {1, 3, 33}, {2, 3, 66}, {3, 3, 100}, {1, 7, 14}, {0, 0, 0}, {5, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CTextProgressCtrl::Percent(c.counter, c.upper), c.percent) << c.counter << "/" << c.upper;
    CTextProgressCtrl bar;
    // Three steps with one taken shows "33%", the same truncated value the static Percent
    // computes.
    bar.SetSteps(3);
    bar.Step();
    EXPECT_EQ(bar.text(), "33%");
}

// The job's window has no buttons: Escape would otherwise hide it in the middle of the job.
TEST(MessageDialog, EnterAndEscapeLeaveItShowingItsText) {
    CMsgDlg dialog(nullptr);
    dialog.ShowText("Deleting the virtual port.");
    // Neither Enter nor Escape may hide the dialog or change its text.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(&dialog, key);
        EXPECT_TRUE(dialog.isVisible()) << key;
        EXPECT_EQ(dialog.Text(), "Deleting the virtual port.") << key;
    }
}

TEST_F(WindowTest, DeletingThreePortsStepsTheMessageDialogByAThirdEach) {
    StorePort("COM5");
    StorePort("COM6");
    StorePort("COM7");
    StartWindow();
    for (const char* name : {"COM5", "COM6", "COM7"})
        Tick(name);
    std::vector<QString> shown;
    QObject connections; // ends the connections before the locals they write to
    // The bar is sampled just before each row is removed. The third removal therefore still sees
    // 66%, because the bar steps only after each deletion.
    QObject::connect(&engine->Rows(), &QAbstractItemModel::rowsAboutToBeRemoved, &connections, [&] {
        CTextProgressCtrl& bar = window->MessageDialog().ProgressBar();
        shown.push_back(bar.isVisible() ? bar.text() : QString("hidden"));
    });
    BoxAnswerer answerer(true);
    window->Action("deleteChecked")->trigger();
    ASSERT_TRUE(WaitForJobEnd());
    EXPECT_EQ(shown, (std::vector<QString>{"0%", "33%", "66%"}));
    EXPECT_TRUE(window->ProgressPanel().isHidden());
}

TEST_F(WindowTest, InformationDialogShowsTheDoubleClickedPortAndInitializeZeroesItsCounters) {
    StorePort("COM5");
    StartWindow();
    CVSPDataEx* port = engine->FindByPortName("COM5");
    // Counts past 2^32, as a service's port reaches them.
    port->Side().counters.portRead = 12;
    port->Side().counters.netSent = 34;
    port->Side().counters.netReceived = 56;
    // 5'000'000'078 lies above 2^32 (4294967296), so narrowing to 32 bits would show a different
    // number.
    port->Side().counters.portWritten = 5'000'000'078;
    CPortListView& list = window->PortList();
    const QPoint cell = list.visualRect(list.model()->index(0, CPortListModel::PortColumn)).center();
    // A single click selects the row, and the double click then opens the information dialog.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, cell);
    CVspInfoDlg& info = window->InfoDialog();
    ASSERT_TRUE(info.isVisible());
    EXPECT_EQ(info.windowTitle(), "Information");
    EXPECT_EQ(info.CounterText(0), "12");
    EXPECT_EQ(info.CounterText(1), "34");
    EXPECT_EQ(info.CounterText(2), "56");
    EXPECT_EQ(info.CounterText(3), "5000000078");
    EXPECT_EQ(info.BufferUsageText(), "Buffer usage : RX[0], TX[0], GetInCount[0]");

    port->Side().counters.netReceived = 60;
    const int refreshes = info.RefreshCount();
    // Changing a counter and waiting for RefreshCount to grow within 3 s shows that the dialog
    // refreshes itself without being asked.
    ASSERT_TRUE(WaitFor([&] { return info.RefreshCount() > refreshes; }, 3000));
    EXPECT_EQ(info.CounterText(2), "60");

    info.Initialize();
    // A zero sum of four unsigned counters means every one of them was zeroed.
    EXPECT_EQ(port->Side().counters.portRead + port->Side().counters.netSent +
                  port->Side().counters.netReceived + port->Side().counters.portWritten,
              0u);
    EXPECT_EQ(info.CounterText(0), "0");
}

TEST_F(WindowTest, TrafficPageMonitorsItsPortOnlyWhileShownInHexOrTextWithPauseAndClear) {
    StorePort("COM5");
    StartWindow();
    CVspInfoDlg& info = window->InfoDialog();
    window->ShowPortInformation(engine->FindByPortName("COM5")->VspId);
    ASSERT_TRUE(info.isVisible());
    CTrafficMonitor& monitor = engine->Monitor();
    // The port is watched only while the traffic tab is the current page, and hiding the dialog
    // ends the watch.
    EXPECT_FALSE(monitor.IsWatched("COM5"));
    info.Pages().setCurrentIndex(1);
    EXPECT_EQ(info.Pages().tabText(1), "Traffic");
    EXPECT_TRUE(monitor.IsWatched("COM5"));

    CTrafficPage& page = info.TrafficPage();
    const std::string name = "COM5";
    TrafficRecord record;
    // The record points at the local name and the literal bytes, and it is fed again unchanged
    // after each switch.
    record.portName = &name;
    record.timeUs = CTrafficMonitor::NowUs();
    record.direction = TrafficDirection::ToApplication;
    record.data = reinterpret_cast<const unsigned char*>("AT\r\n");
    record.length = 4;
    page.OnTraffic(record);
    page.Refresh();
    // Hex mode shows the direction, the byte count, the offset and each byte in hex.
    EXPECT_TRUE(page.ShownText().contains("net>app 4 bytes\n  0000  41 54 0d 0a"))
        << page.ShownText().toStdString();
    page.TextButton().setChecked(true);
    page.OnTraffic(record);
    page.Refresh();
    EXPECT_TRUE(page.ShownText().endsWith("net>app AT\\r\\n")) << page.ShownText().toStdString();
    page.PauseButton().setChecked(true);
    // With pause on, the cleared page takes in no new record and stays empty.
    page.ClearButton().click();
    page.OnTraffic(record);
    page.Refresh();
    EXPECT_EQ(page.ShownText(), "");

    info.hide();
    EXPECT_FALSE(monitor.IsWatched("COM5"));
}

TEST_F(WindowTest, InformationDialogOfADeletedPortHidesAndForgetsIt) {
    StorePort("COM5");
    StorePort("COM6");
    StartWindow();
    const int vspId = engine->FindByPortName("COM5")->VspId;
    window->ShowPortInformation(vspId);
    ASSERT_TRUE(window->InfoDialog().isVisible());
    Tick("COM5");
    BoxAnswerer answerer(true);
    window->Action("deleteChecked")->trigger();
    ASSERT_TRUE(WaitForJobEnd());
    EXPECT_FALSE(window->InfoDialog().isVisible());
    // Deleting the shown port hides the dialog and resets its port id to 0.
    EXPECT_EQ(window->InfoDialog().ShownVspId(), 0);
}

TEST(AboutBox, NamesTheVersionAndTheOpenSslTheProgramRunsWith) {
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), "Tolvex 5.0A (2017/11/01)");
    // The text is built from the OpenSSL library the program is linked with at run time.
    EXPECT_EQ(CAboutDlg::IncludesText(), QString("Includes:\n") + OpenSSL_version(OPENSSL_VERSION));
    EXPECT_TRUE(CAboutDlg::IncludesText().contains("OpenSSL 3"));
}

TEST(TrayIcon, MenuOpensByDefaultAndOffersExitAndAbout) {
    CTrayIcon tray;
    const QList<QAction*> entries = tray.Menu().actions();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0]->text(), "Open");
    EXPECT_EQ(tray.Menu().defaultAction(), entries[0]);
    EXPECT_EQ(entries[1]->text(), "Exit");
    EXPECT_TRUE(entries[2]->isSeparator());
    EXPECT_EQ(entries[3]->text(), "Tolvex (&A)About?");
    int opened = 0, quit = 0, about = 0;
    QObject connections; // ends the connections before the locals they write to
    QObject::connect(&tray, &CTrayIcon::OpenRequested, &connections, [&] { ++opened; });
    QObject::connect(&tray, &CTrayIcon::QuitRequested, &connections, [&] { ++quit; });
    QObject::connect(&tray, &CTrayIcon::AboutRequested, &connections, [&] { ++about; });
    // Triggering each of the four entries once, separator included, fires each of the three
    // signals exactly once.
    for (QAction* entry : entries)
        entry->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(about, 1);
    // The offscreen platform shows no notification area: the answer that keeps the window on screen.
    EXPECT_EQ(tray.Create(), CTrayIcon::NoTrayArea);
    EXPECT_FALSE(tray.IsCreated());
}
