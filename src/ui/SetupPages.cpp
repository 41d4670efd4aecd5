// SPDX-License-Identifier: GPL-3.0-or-later
#include "SetupPages.h"

#include "CMainDlg.h"
#include "CMainWindow.h"
#include "CPortListView.h"

void InstallSetupPages(CMainWindow& window, const CTakenPortNames& names) {
    auto* createPage = new CMainDlg(CMainDlg::Mode::Create, window.Control(), names);
    auto* editPage = new CMainDlg(CMainDlg::Mode::Edit, window.Control(), names);
    createPage->setObjectName("createPage");
    editPage->setObjectName("editPage");
    window.SetSetupPages(createPage, editPage);
    QObject::connect(&window, &CMainWindow::PortChosen, editPage, &CMainDlg::LoadPort);
    QObject::connect(&window.PortList(), &CPortListView::HighlightedPortChanged, editPage,
                     &CMainDlg::FollowPort);
    QObject::connect(&window, &CMainWindow::CommentEdited, editPage, &CMainDlg::SetComment);
    QObject::connect(&window.Control(), &CPortControl::SetupPagesRefresh, createPage, &CMainDlg::Refresh);
    QObject::connect(&window.Control(), &CPortControl::SetupPagesRefresh, editPage, &CMainDlg::Refresh);
    QObject::connect(&window.Control(), &CPortControl::PortSettingsChanged, editPage, &CMainDlg::ReloadPort);
}
