// SPDX-License-Identifier: GPL-3.0-or-later
#include "CFileJobCommand.h"

#include "BackupFile.h"
#include "CApiClient.h"
#include "CCommandTarget.h"
#include "CJobHandOver.h"
#include "CStoreJobs.h"
#include "CTakenPortNames.h"
#include "CliOutput.h"
#include "ClientTransferFile.h"
#include "ErrorText.h"
#include "Paths.h"
#include "RegularFile.h"
#include "TransferRequest.h"
#include "UserMessage.h"

#include <QJsonArray>

#include <filesystem>
#include <system_error>

// Script falls out of the switch to the shared return, so every path returns a word.
const char* CFileJobCommand::Name() const {
    switch (m_job) {
    case Job::Backup:
        return "backup";
    case Job::Restore:
        return "restore";
    case Job::Script:
        break;
    }
    return "script";
}

// Every plain word is collected and exactly one is required afterwards. --replace is taken only by
// restore and script, so `backup --replace` is reported as an unknown option. For example,
// `restore a b` fails with "restore takes one file name".
bool CFileJobCommand::Parse(CliArguments& arguments) {
    std::vector<std::string> files;
    while (const std::optional<std::string> word = arguments.Next()) {
        if (*word == "--replace" && m_job != Job::Backup)
            m_replace = arguments.NoValueFor(*word);
        else if (CliArguments::IsOption(*word))
            return arguments.Unknown(*word);
        else
            files.push_back(*word);
    }
    // NoValueFor reports its failure through arguments, so the failure is checked once, after the
    // loop.
    if (arguments.Failed())
        return false;
    if (files.size() != 1)
        return arguments.Fail(std::string(Name()) + " takes one file name");
    if (files.front().empty())
        return arguments.Fail(std::string(Name()) + ": the file name is empty");
    // The instance runs in another folder, so it is given the whole path; a working folder that was
    // removed has none.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(files.front(), error);
    if (error)
        return arguments.Fail(std::string(Name()) + ": " + files.front() +
                              " has no full path (the working folder is gone?): " + error.message());
    // lexically_normal drops "." and ".." without touching the disk: /home/u/./x/../a gives
    // /home/u/a.
    m_path = absolute.lexically_normal().string();
    return true;
}

int CFileJobCommand::Run() {
    CCommandTarget target;
    // Every job asks with changesStore true, so with no Tolvex running a backup too holds both
    // locks while it reads the store.
    switch (target.Reach(true)) {
    case CCommandTarget::Found::Instance: {
        const int exitCode = RunLive(target.Instance());
        // A backup leaves the running Tolvex unchanged, so only restore and script say which
        // Tolvex was changed.
        if (exitCode == cli_output::Done && m_job != Job::Backup)
            target.TellWhereChanged();
        return exitCode;
    }
    case CCommandTarget::Found::InstanceWithoutApi:
        return HandOver(target.Folder());
    case CCommandTarget::Found::Store:
        return RunOnStore(target.Store());
    // Reach(true) never returns NoInstance; it shares the path of Failed, which prints Failure()
    // and exits Refused.
    case CCommandTarget::Found::NoInstance:
    case CCommandTarget::Found::Failed:
        break;
    }
    cli_output::Tell(target.Failure());
    return cli_output::Refused;
}

int CFileJobCommand::RunLive(CApiClient& instance) const {
    // The file is opened here, as the user, and handed over: the running Tolvex may be another user's.
    ClientTransferFile file = m_job == Job::Backup
                                  ? ClientTransferFile::ForBackup(backup_file::WithDefaultExtension(m_path))
                                  : ClientTransferFile::ForReading(m_path);
    if (!file.IsOpen()) {
        cli_output::Tell(file.Error());
        return cli_output::Refused;
    }
    QJsonObject request{{"command", Name()}, {"descriptor", true}};
    if (m_job != Job::Backup)
        request.insert("replace", m_replace);
    const QJsonObject reply = instance.Request(request, file.Descriptor());
    // The file is committed only after the instance answers ok; a nonzero result from Commit
    // refuses the job, even though the instance has finished its part.
    if (reply.value("ok").toBool()) {
        if (const int error = file.Commit()) {
            cli_output::Tell(backup_file::WithDefaultExtension(m_path) + ": " + RegularFileErrorText(error));
            return cli_output::Refused;
        }
    }
    // The instance's messages and renames are printed before its reply is judged, so they appear
    // even when the job fails.
    for (const QJsonValue& message : reply.value("messages").toArray())
        cli_output::Tell(message.toString().toStdString());
    for (const QJsonValue& value : reply.value("renamed").toArray()) {
        const QJsonObject renamed = value.toObject();
        cli_output::Tell(
            (renamed.value("from").toString() + " of the file is made as " + renamed.value("to").toString())
                .toStdString());
    }
    // On success the messages have already been told, so Report gets an empty list and prints only
    // the closing line.
    if (const int exitCode = cli_output::Report(reply); exitCode != cli_output::Done)
        return exitCode;
    return Report(CStoreJobs::Outcome::Done, {});
}

int CFileJobCommand::HandOver(const CRuntimeFolder& folder) const {
    // Backup is the starting value; restore and script overwrite it with their own
    // transfer_request job.
    uint32_t job = transfer_request::Backup;
    if (m_job == Job::Restore)
        job = transfer_request::Restore;
    else if (m_job == Job::Script)
        job = transfer_request::Script;
    const CJobHandOver::Result result = CJobHandOver(folder).Run(job, m_replace, m_path);
    // answered is false when no reply came back over control.sock; then only the failure text is
    // printed.
    if (!result.answered) {
        cli_output::Tell(result.failure);
        return cli_output::Refused;
    }
    return Report(static_cast<int>(result.outcome), result.messages);
}

int CFileJobCommand::RunOnStore(CRegistryStore& store) const {
    CTakenPortNames names(store, tolvex_paths::RuntimeDirectory());
    CStoreJobs jobs(store, names);
    std::vector<std::string> messages;
    // Refused is only a starting value; each of the three branches overwrites it.
    CStoreJobs::Outcome outcome = CStoreJobs::Outcome::Refused;
    if (m_job == Job::Backup)
        outcome = jobs.Backup(m_path, messages);
    else if (m_job == Job::Restore)
        outcome = jobs.Restore(m_path, m_replace, messages);
    else
        outcome = jobs.ImportScript(m_path, m_replace, messages);
    const int exitCode = Report(outcome, messages);
    // On the store the ports are only saved, so restore and script add a note that they come up
    // when Tolvex starts.
    if (exitCode == cli_output::Done && m_job != Job::Backup)
        cli_output::Tell(
            "No Tolvex is running: the ports are saved in the store and come up when Tolvex starts.");
    return exitCode;
}

// The outcome is an int, so that both the store's outcome and the outcome handed back over
// control.sock can be passed in; messages are printed before the outcome is judged.
int CFileJobCommand::Report(int outcome, const std::vector<std::string>& messages) const {
    for (const std::string& message : messages)
        cli_output::Tell(message);
    switch (outcome) {
    case CStoreJobs::Outcome::Done:
        if (m_job == Job::Backup)
            cli_output::Tell("Backup written to " + backup_file::WithDefaultExtension(m_path) + ".");
        else
            cli_output::Tell("The ports of " + m_path + " are made.");
        return cli_output::Done;
    // NothingToDo is still exit code 1, with a text chosen by the job: no port to back up, or no
    // COM section.
    case CStoreJobs::Outcome::NothingToDo:
        cli_output::Tell(
            EnglishText(m_job == Job::Backup ? MessageId::NoPortToBackUp : MessageId::NoComSection));
        return cli_output::Refused;
    default:
        return cli_output::Refused;
    }
}
