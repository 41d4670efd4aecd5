// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortListModel.h"
#include "CPortListView.h"
#include "CVSPDataEx.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <WaitFor.h>

namespace {

enum class EditEnd { Enter, Escape, FocusElsewhere };

struct EditCase {
    EditEnd end;
    const char* stored;
};

} // namespace

// The comment cell of the selected row opens its editor on a click; how the edit ends decides what is kept.
TEST_F(WindowTest, CommentEditedInTheListIsStoredOrKeptAsItWas) {
    const EditCase cases[] = {
        {EditEnd::Escape, "old"}, {EditEnd::Enter, "line 7"}, {EditEnd::FocusElsewhere, "line 7"}};
    StorePort("COM5", "old");
    StorePort("COM6");
    StartWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    CPortListView& list = window->PortList();
    int commentSignals = 0;
    QObject connections; // ends the connections before the locals they write to
    QObject::connect(window.get(), &CMainWindow::CommentEdited, &connections, [&] { ++commentSignals; });

    int shift =
        0; // each click lands a little apart from the last, so that two quick ones are no double click
    for (const EditCase& c : cases) {
        engine->SetPortComment(engine->FindByPortName("COM5")->VspId, "old");
        const QModelIndex cell = list.model()->index(RowOf("COM5"), CPortListModel::CommentColumn);
        const QPoint centre = list.visualRect(cell).center() + QPoint(shift, 0);
        shift += 12;
        list.SelectPort(engine->FindByPortName("COM5")->VspId);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centre);
        QLineEdit* editor = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (editor = qobject_cast<QLineEdit*>(QApplication::focusWidget())); }))
            << shift;
        EXPECT_EQ(editor->selectedText(), "old");
        QTest::keyClicks(editor, "line 7");
        switch (c.end) {
        case EditEnd::Enter:
            QTest::keyClick(editor, Qt::Key_Return);
            break;
        case EditEnd::Escape:
            QTest::keyClick(editor, Qt::Key_Escape);
            break;
        case EditEnd::FocusElsewhere:
            window->SetupTabs().setFocus();
            break;
        }
        ASSERT_TRUE(WaitFor([&] { return !list.IsEditing(); }));
        // The list forgets the closed editor on its next pass; a user's next click comes later than that.
        QApplication::processEvents();
        EXPECT_EQ(StoredComment("COM5"), c.stored);
        EXPECT_EQ(list.model()->index(RowOf("COM5"), CPortListModel::CommentColumn).data().toString(),
                  c.stored);
        EXPECT_EQ(StoredComment("COM6"), "");
    }
    EXPECT_EQ(commentSignals, 2);
}

TEST_F(WindowTest, ClickingOtherColumnsOpensNoEditorButShowsThePortInTheEditPage) {
    StorePort("COM5", "old");
    StartWindow();
    CPortListView& list = window->PortList();
    int chosen = 0;
    QObject connections; // ends the connections before the locals they write to
    QObject::connect(window.get(), &CMainWindow::PortChosen, &connections,
                     [&](int vspId) { chosen = vspId; });
    const QModelIndex cell = list.model()->index(0, CPortListModel::PortColumn);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(cell).center() + QPoint(20, 0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(cell).center() + QPoint(20, 0));
    EXPECT_EQ(chosen, engine->FindByPortName("COM5")->VspId);
    EXPECT_EQ(window->SetupTabs().currentIndex(), 1);
    for (int column = 0; column < PortRowView::ColumnCount; ++column)
        EXPECT_EQ(bool(list.model()->index(0, column).flags() & Qt::ItemIsEditable),
                  column == CPortListModel::CommentColumn);
}
