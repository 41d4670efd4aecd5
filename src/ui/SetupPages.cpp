// SPDX-License-Identifier: GPL-3.0-or-later
#include "SetupPages.h"

#include "CMainWindow.h"
#include "CPortListView.h"
#include "CPortSetupPage.h"

void InstallSetupPages(CMainWindow& window, const CTakenPortNames& names) {
    // Both pages are built on the window's control and on the same taken names. They are created
    // here without a parent and handed to SetSetupPages.
    auto* createPage = new CPortSetupPage(CPortSetupPage::Mode::Create, window.Control(), names);
    auto* editPage = new CPortSetupPage(CPortSetupPage::Mode::Edit, window.Control(), names);
    // The object names tell the two instances of the same class apart.
    createPage->setObjectName("createPage");
    editPage->setObjectName("editPage");
    window.SetSetupPages(createPage, editPage);
    // Only the Edit page follows the chosen and highlighted port and the comment edited in the
    // list.
    QObject::connect(&window, &CMainWindow::PortChosen, editPage, &CPortSetupPage::LoadPort);
    QObject::connect(&window.PortList(), &CPortListView::HighlightedPortChanged, editPage,
                     &CPortSetupPage::FollowPort);
    QObject::connect(&window, &CMainWindow::CommentEdited, editPage, &CPortSetupPage::SetComment);
    // SetupPagesRefresh reaches both pages, while PortSettingsChanged reaches only the Edit page.
    QObject::connect(&window.Control(), &CPortControl::SetupPagesRefresh, createPage,
                     &CPortSetupPage::Refresh);
    QObject::connect(&window.Control(), &CPortControl::SetupPagesRefresh, editPage, &CPortSetupPage::Refresh);
    QObject::connect(&window.Control(), &CPortControl::PortSettingsChanged, editPage,
                     &CPortSetupPage::ReloadPort);
}
