// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortListModel.h"
#include "CPortListView.h"
#include "CProgressPanel.h"
#include "CUiTranslations.h"
#include "CVSPDataEx.h"
#include "ProgramIcons.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <WaitFor.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// An icon matches when its 16x16 pixmap equals the reference drawing of that image at the same
// size; a cell with no icon never matches.
bool ShowsImage(const QModelIndex& cell, RowImage image) {
    const QIcon icon = cell.data(Qt::DecorationRole).value<QIcon>();
    return !icon.isNull() && icon.pixmap(16, 16).toImage() == DrawRowImage(image, 16);
}

} // namespace

TEST_F(WindowTest, RowsAreListedShortNamesFirstWithHeadersAndComments) {
    CUiTranslations english(CUiTranslations::English());
    StorePort("COM10");
    StorePort("COM2", "two");
    StorePort("COM9");
    StartWindow();

    // Stored as COM10, COM2, COM9 but listed shorter names first.
    ASSERT_EQ(RowCount(), 3);
    EXPECT_EQ(RowText(0, CPortListModel::PortColumn), "COM2");
    EXPECT_EQ(RowText(1, CPortListModel::PortColumn), "COM9");
    EXPECT_EQ(RowText(2, CPortListModel::PortColumn), "COM10");
    EXPECT_EQ(RowText(0, CPortListModel::CommentColumn), "two");
    EXPECT_TRUE(RowText(0, CPortListModel::LinkColumn).startsWith("[Listening]"));
    QAbstractItemModel* rows = window->PortList().model();
    const char* headers[] = {"Virtual Port", "Virtual Port Setup", "Network State", "Comment", "Program"};
    // The five column headers in English, left to right.
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(rows->headerData(column, Qt::Horizontal).toString(), headers[column]);
    EXPECT_TRUE(window->isVisible());
    // The progress panel is hidden once the start-up has ended.
    EXPECT_TRUE(window->ProgressPanel().isHidden());
}

TEST_F(WindowTest, RowImagesFollowTheStateOfPortAndLink) {
    StorePort("COM3");
    StorePort("COM4");
    StartWindow();
    QAbstractItemModel* rows = window->PortList().model();
    const QModelIndex port = rows->index(0, CPortListModel::PortColumn);
    const QModelIndex link = rows->index(0, CPortListModel::LinkColumn);
    EXPECT_TRUE(ShowsImage(port, RowImage::Idle));
    EXPECT_TRUE(ShowsImage(link, RowImage::Idle));

    // O_NOCTTY keeps the opened link device from becoming the test's controlling terminal.
    const int application = ::open(LinkPath("COM3").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(application, 0);
    EXPECT_TRUE(
        WaitFor([&] { return ShowsImage(rows->index(0, CPortListModel::PortColumn), RowImage::Open); }));

    // Rows are sorted, so row 1 is COM4, which now shows the bypass image.
    engine->SetBypassPair(true, "COM3", "COM4");
    EXPECT_TRUE(ShowsImage(rows->index(1, CPortListModel::PortColumn), RowImage::Bypass));

    // The stop action works on the selected port, so row 0's port is selected by the VspId its row
    // holds.
    window->PortList().SelectPort(rows->index(0, 0).data(CPortListModel::VspIdRole).toInt());
    window->Action("stop")->trigger();
    EXPECT_TRUE(ShowsImage(rows->index(0, CPortListModel::PortColumn), RowImage::Stopped));
    EXPECT_TRUE(ShowsImage(rows->index(0, CPortListModel::LinkColumn), RowImage::Stopped));
    ::close(application);
}

TEST_F(WindowTest, KoreanWindowShowsKoreanHeadersAndLinkLabels) {
    CUiTranslations korean(CUiTranslations::Korean());
    StorePort("COM4");
    StartWindow();
    QAbstractItemModel* rows = window->PortList().model();
    EXPECT_EQ(rows->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("가상 포트"));
    EXPECT_TRUE(RowText(0, CPortListModel::LinkColumn).startsWith(QString::fromUtf8("[대기 중]")))
        << RowText(0, CPortListModel::LinkColumn).toStdString();
}

TEST_F(WindowTest, UpAndDownShowTheNextPortInTheEditPage) {
    StorePort("COM2");
    StorePort("COM3");
    StartWindow();
    std::vector<int> chosen;
    QObject connections; // ends the connection before the local it writes to
    QObject::connect(window.get(), &CMainWindow::PortChosen, &connections,
                     [&](int vspId) { chosen.push_back(vspId); });
    CPortListView& list = window->PortList();
    const int com2 = engine->FindByPortName("COM2")->VspId;
    const int com3 = engine->FindByPortName("COM3")->VspId;
    list.SelectPort(com2);
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Down); // no row below: nothing new to show
    QTest::keyClick(&list, Qt::Key_Up);
    // Only moves that change the row are reported: down to COM3, then up to COM2. The second Down
    // reports nothing.
    EXPECT_EQ(chosen, (std::vector<int>{com3, com2}));
    EXPECT_EQ(list.SelectedVspId(), com2);
    // The setup tabs switch to index 1.
    EXPECT_EQ(window->SetupTabs().currentIndex(), 1);
}

TEST_F(WindowTest, ThePopupOffersStartOnlyOnAStoppedPortAndStopOnlyOnARunningOne) {
    StorePort("COM5");
    StartWindow();
    SelectRow("COM5");
    CPortListView& list = window->PortList();
    QAction& start = *window->Action("start");
    QAction& stop = *window->Action("stop");
    // Opens the list's context menu on COM5's cell in column 1 through a real context-menu event,
    // then closes it. The checks read the actions' enabled state after each opening.
    auto popUp = [&] {
        const QRect cell = list.visualRect(list.model()->index(RowOf("COM5"), 1));
        QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(),
                                list.viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(list.viewport(), &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_NE(menu, nullptr);
        if (menu)
            menu->close();
    };
    popUp();
    // A running port: start is off and stop is on.
    EXPECT_FALSE(start.isEnabled());
    EXPECT_TRUE(stop.isEnabled());
    stop.trigger();
    ASSERT_EQ(engine->FindByPortName("COM5")->VspState(), VSP_STOP);
    popUp();
    EXPECT_TRUE(start.isEnabled());
    EXPECT_FALSE(stop.isEnabled());
    start.trigger();
    // After start the port is out of the stopped state, and the next popup offers no start.
    EXPECT_NE(engine->FindByPortName("COM5")->VspState(), VSP_STOP);
    popUp();
    EXPECT_FALSE(start.isEnabled());
}

TEST_F(WindowTest, TheLastColumnTakesTheRoomAndADoubleClickOnAHeaderEdgeFitsTheColumn) {
    StorePort("COM5", "a comment");
    StartWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    CPortListView& list = window->PortList();
    QHeaderView& header = *list.horizontalHeader();
    const int last = header.count() - 1;
    // Right edge of the last column in viewport coordinates.
    auto rightEdgeOfLast = [&] { return header.sectionViewportPosition(last) + header.sectionSize(last); };
    // After a 300-pixel widening, the last column stretches until its right edge meets the
    // viewport's.
    window->resize(window->width() + 300, window->height());
    EXPECT_TRUE(WaitFor([&] { return rightEdgeOfLast() == list.viewport()->width(); }))
        << rightEdgeOfLast() << " of " << list.viewport()->width();

    const int column = CPortListModel::PortColumn;
    list.setColumnWidth(column, 400);
    // One pixel inside the column's right edge, at mid-height of the header, where a double click
    // fits the column.
    const QPoint edge(header.sectionViewportPosition(column) + header.sectionSize(column) - 1,
                      header.height() / 2);
    QTest::mouseDClick(header.viewport(), Qt::LeftButton, {}, edge);
    const int fitted = header.sectionSize(column);
    EXPECT_LT(fitted, 400);
    // The fitted width is narrower than the 400 set by hand but no narrower than the header's size
    // hint.
    EXPECT_GE(fitted, header.sectionSizeHint(column));
    // The rows go on changing; the fitted width stays.
    QAbstractItemModel& rows = *list.model();
    ASSERT_TRUE(rows.setData(rows.index(0, CPortListModel::CommentColumn), "another comment", Qt::EditRole));
    // Lets the queued updates from the edit run before the width is read again.
    RunQueuedWork();
    EXPECT_EQ(header.sectionSize(column), fitted);
}
