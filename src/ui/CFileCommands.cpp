// SPDX-License-Identifier: GPL-3.0-or-later
#include "CFileCommands.h"

#include "CMainWindow.h"
#include "CWindowNotifier.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <QFileDialog>

// The notifier shows the jobs' messages and progress through the window's panel, message dialog
// and log. The menu hooks capture `this`, so the window must not call them after this object is
// gone.
CFileCommands::CFileCommands(CMainWindow& window, CPortTransfer& transfer, FileChooser choose)
    : m_window(window), m_transfer(transfer), m_choose(std::move(choose)),
      m_messages(std::make_unique<CWindowNotifier>(window, window.ProgressPanel(), window.MessageDialog(),
                                                   window.ProgramLog())) {
    if (!m_choose)
        m_choose = [this](Dialog dialog) { return ChooseWithDialog(&m_window, dialog); };
    m_window.SetFileCommand(CMainWindow::FileCommand::Backup, [this] { Backup(); });
    m_window.SetFileCommand(CMainWindow::FileCommand::Restore, [this] { Restore(); });
    m_window.SetFileCommand(CMainWindow::FileCommand::OpenScript, [this] { OpenScript(); });
}

CFileCommands::~CFileCommands() = default;

QString CFileCommands::ChooseWithDialog(QWidget* parent, Dialog dialog) {
    // The save dialog asks before overwriting and needs an existing folder; the open dialogs an
    // existing file.
    switch (dialog) {
    case Dialog::SaveBackup:
        return QFileDialog::getSaveFileName(parent, UiText(text_id::Backup), QString(),
                                            QStringLiteral("*.vsp;;*.*"));
    case Dialog::OpenBackup:
        return QFileDialog::getOpenFileName(parent, UiText(text_id::Restore), QString(),
                                            QStringLiteral("*.vsp;;*.*"));
    case Dialog::OpenScript:
        return QFileDialog::getOpenFileName(parent, UiText(text_id::OpenScript), QString(),
                                            QStringLiteral("*.ini;;*.*"));
    }
    // Reached for no listed Dialog value; an empty result is treated like a cancel.
    return {};
}

bool CFileCommands::NoJobRuns() {
    if (!m_window.Control().JobInProgress())
        return true;
    m_messages->ShowError(MessageId::JobInProgress);
    return false;
}

// With no ports listed there is nothing to back up, and the dialog is not shown.
void CFileCommands::Backup() {
    if (!NoJobRuns() || m_window.Control().Rows().RowCount() == 0)
        return;
    const QString path = m_choose(Dialog::SaveBackup);
    if (!path.isEmpty())
        m_transfer.Backup(path.toStdString(), *m_messages);
}

void CFileCommands::Restore() {
    if (!NoJobRuns())
        return;
    const QString path = m_choose(Dialog::OpenBackup);
    if (!path.isEmpty())
        m_transfer.Restore(path.toStdString(), CPortTransfer::ReplaceAnswer::Ask, *m_messages, [](auto) {});
}

void CFileCommands::OpenScript() {
    if (!NoJobRuns())
        return;
    const QString path = m_choose(Dialog::OpenScript);
    if (!path.isEmpty())
        m_transfer.ImportScript(path.toStdString(), CPortTransfer::ReplaceAnswer::Ask, *m_messages,
                                [](auto) {});
}
