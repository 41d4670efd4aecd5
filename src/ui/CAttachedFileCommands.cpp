// SPDX-License-Identifier: GPL-3.0-or-later
#include "CAttachedFileCommands.h"

#include "BackupFile.h"
#include "CAttachedPortControl.h"
#include "CMainWindow.h"
#include "ClientTransferFile.h"
#include "ErrorText.h"
#include "MessageBoxes.h"
#include "MessageText.h"
#include "RegularFile.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <QJsonArray>
#include <QPointer>

#include <memory>

CAttachedFileCommands::CAttachedFileCommands(CMainWindow& window, CAttachedPortControl& control,
                                             CFileCommands::FileChooser choose)
    : m_window(window), m_control(control), m_choose(std::move(choose)) {
    if (!m_choose)
        m_choose = [this](CFileCommands::Dialog dialog) {
            return CFileCommands::ChooseWithDialog(&m_window, dialog);
        };
    m_window.SetFileCommand(CMainWindow::FileCommand::Backup, [this] { Backup(); });
    m_window.SetFileCommand(CMainWindow::FileCommand::Restore, [this] { Restore(); });
    m_window.SetFileCommand(CMainWindow::FileCommand::OpenScript, [this] { OpenScript(); });
}

bool CAttachedFileCommands::NoJobRuns() {
    if (!m_control.JobInProgress())
        return true;
    ShowBox(&m_window, BoxKind::Error, ShownText(MessageId::JobInProgress));
    return false;
}

// Does nothing when a job already runs or no port is listed, since there is then nothing to back
// up; a cancelled dialog (empty path) also ends it silently.
void CAttachedFileCommands::Backup() {
    if (!NoJobRuns() || m_control.Rows().RowCount() == 0)
        return;
    const QString path = m_choose(CFileCommands::Dialog::SaveBackup);
    if (path.isEmpty())
        return;
    // The path with the backup default extension applied; this is the name that is opened, and the
    // name shown if the commit fails.
    const std::string target = backup_file::WithDefaultExtension(path.toStdString());
    // Held by a shared pointer that the reply callback copies, so the file and its descriptor stay
    // open until the instance has answered, however long after this method returns.
    auto file = std::make_shared<ClientTransferFile>(ClientTransferFile::ForBackup(target));
    if (!file->IsOpen()) {
        ShowBox(&m_window, BoxKind::Error, QString::fromStdString(file->Error()));
        return;
    }
    // No extra arguments for a backup; the callback commits the written file only on an "ok"
    // reply.
    m_control.RunFileJob("backup", file->Descriptor(), {}, [this, file, target](const QJsonObject& reply) {
        // The file is put in place only once the instance has written all of it.
        if (reply.value("ok").toBool())
            if (const int error = file->Commit()) {
                // A failed commit shows its own error box in place of the reply's messages.
                ShowBox(&m_window, BoxKind::Error,
                        QString::fromStdString(target + ": " + RegularFileErrorText(error)));
                return;
            }
        // Reached on a refused reply, or after a successful commit.
        ShowReply(reply);
    });
}

void CAttachedFileCommands::Restore() {
    Import("restore", CFileCommands::Dialog::OpenBackup);
}

void CAttachedFileCommands::OpenScript() {
    Import("script", CFileCommands::Dialog::OpenScript);
}

// Shared by Restore and OpenScript, which differ only in the command name sent and the dialog
// shown.
void CAttachedFileCommands::Import(const char* command, CFileCommands::Dialog dialog) {
    if (!NoJobRuns())
        return;
    const QString path = m_choose(dialog);
    if (path.isEmpty())
        return;
    auto file = std::make_shared<ClientTransferFile>(ClientTransferFile::ForReading(path.toStdString()));
    if (!file->IsOpen()) {
        ShowBox(&m_window, BoxKind::Error, QString::fromStdString(file->Error()));
        return;
    }
    // The question is asked only when ports are listed; with none, "replace" is false without
    // asking, because short-circuit evaluation skips AskYesNo.
    const bool replace = m_control.Rows().RowCount() > 0 &&
                         AskYesNo(&m_window, ShownText(MessageId::ReplaceQuestion), DefaultAnswer::No);
    // The callback only shows the reply, but it still captures `file` so the descriptor lives
    // until the instance answers.
    m_control.RunFileJob(command, file->Descriptor(), {{"replace", replace}},
                         [this, file](const QJsonObject& reply) { ShowReply(reply); });
}

// A refused reply shows the result taken from it; otherwise one line is built for each rename,
// then one for each message. For example, renamed [{"from":"A","to":"B"}] and no messages give one
// ReportMadeAs line with A and B filled in. No box appears when both arrays are empty or missing.
void CAttachedFileCommands::ShowReply(const QJsonObject& reply) {
    if (!reply.value("ok").toBool()) {
        ShowRefusal(&m_window, CAttachedPortControl::ResultOf(reply));
        return;
    }
    QStringList lines;
    for (const QJsonValue& renamed : reply.value("renamed").toArray())
        lines.append(
            UiText(text_id::ReportMadeAs)
                .arg(renamed.toObject().value("from").toString(), renamed.toObject().value("to").toString()));
    for (const QJsonValue& line : reply.value("messages").toArray())
        lines.append(line.toString());
    if (!lines.isEmpty())
        ShowBox(&m_window, BoxKind::Notice, lines.join(QLatin1Char('\n')));
}
