/*
 * Runs the shell's bulk jobs on the port store. Named scans the raw arguments before any parser
 * exists, and AddOptions registers the options. The constructor turns the parsed options into one
 * job, a file path made absolute, the replace flag, and whether more than one job was given. Run
 * checks these and lists at once. Otherwise it claims the runtime folder and tries the instance
 * lock: while holding it, the job runs on the store in this process; when another process holds
 * it, the job is handed to that process through CJobHandOver. Both routes end in Report, which
 * writes the messages to standard error and chooses the exit code.
 */
#include "CCommandLineJobs.h"

#include "BackupFile.h"
#include "CInstanceLock.h"
#include "CJobHandOver.h"
#include "CRegistryDatabase.h"
#include "CRegistryStore.h"
#include "CRuntimeFolder.h"
#include "CStartSequence.h"
#include "CStoreJobs.h"
#include "CTakenPortNames.h"
#include "ErrorText.h"
#include "Paths.h"
#include "TransferRequest.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// The constructor counts how many of these are set; more than one is a conflict.
constexpr const char* JobOptions[] = {"list", "backup", "restore", "script"};

// Strips trailing newlines and carriage returns so each message ends with exactly one newline:
// "done\r\n" prints as "done\n".
void Tell(const std::string& text) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace

// Accepts both "--backup" and "--backup=FILE"; the prefix compare includes the "=", so "--backupx"
// matches neither.
bool CCommandLineJobs::Named(int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        for (const char* option : JobOptions) {
            const std::string name = std::string("--") + option;
            if (argv[index] == name || std::strncmp(argv[index], (name + "=").c_str(), name.size() + 1) == 0)
                return true;
        }
    }
    return false;
}

void CCommandLineJobs::AddOptions(QCommandLineParser& parser) {
    parser.addOption(QCommandLineOption("list", "List the stored ports, one line each."));
    parser.addOption(QCommandLineOption("backup", "Write every port to a backup file (.vsp).", "FILE"));
    parser.addOption(QCommandLineOption("restore", "Make the ports of a backup file.", "FILE"));
    parser.addOption(QCommandLineOption("script", "Make the ports of a script file (.ini).", "FILE"));
    parser.addOption(QCommandLineOption(
        "replace", "With --restore or --script: delete every existing port first (else they are kept)."));
}

// With several jobs set, m_conflict becomes true and the first of list, backup, restore, script
// becomes m_job; Run refuses before m_job is used.
CCommandLineJobs::CCommandLineJobs(const QCommandLineParser& parser) {
    int named = 0;
    for (const char* option : JobOptions)
        named += parser.isSet(option) ? 1 : 0;
    m_conflict = named > 1;
    m_replace = parser.isSet("replace");
    if (parser.isSet("list"))
        m_job = Job::List;
    else if (parser.isSet("backup"))
        m_job = Job::Backup;
    else if (parser.isSet("restore"))
        m_job = Job::Restore;
    else if (parser.isSet("script"))
        m_job = Job::Script;
    // Only one path is kept: the last set option in this order wins. The path is made absolute
    // because a hand-over sends it to another process, whose working folder may differ.
    const char* withFile[] = {"backup", "restore", "script"};
    for (const char* option : withFile)
        if (parser.isSet(option))
            m_path =
                std::filesystem::absolute(parser.value(option).toStdString()).lexically_normal().string();
}

int CCommandLineJobs::Run() {
    if (m_conflict) {
        Tell("Give one of --list, --backup, --restore and --script.");
        return 2;
    }
    // --replace alone counts as requested, so it can reach this point with Job::None and is
    // refused with code 2.
    if (m_replace && m_job != Job::Restore && m_job != Job::Script) {
        Tell("--replace goes with --restore or --script.");
        return 2;
    }
    // Listing opens the store without the runtime folder or the lock.
    if (m_job == Job::List)
        return List();
    const CRuntimeFolder folder = CStartSequence::ClaimProgramRuntimeFolder();
    if (!folder.IsUsable()) {
        Tell(folder.Error());
        return 1;
    }
    CInstanceLock lock;
    // The lock object lives until Run returns, so the store job in RunOnStore runs while this
    // process holds it.
    switch (lock.Acquire(folder, "Tolvex.lock")) {
    case CInstanceLock::Result::Acquired:
        return RunOnStore();
    case CInstanceLock::Result::HeldElsewhere:
        // Another process holds the lock, so the job goes to that running instance over its
        // control socket.
        return HandOver(folder);
    case CInstanceLock::Result::Failed:
        break;
    }
    Tell(SystemErrorText(lock.Error()));
    return 1;
}

// Opens the database, store, taken names and jobs for the length of one call; returns 1 and the
// open error when the database cannot be used.
int CCommandLineJobs::WithStore(const std::function<int(CStoreJobs& jobs)>& job) {
    CRegistryDatabase database(tolvex_paths::StoreDatabasePath());
    if (!database.IsUsable()) {
        Tell(database.OpenError());
        return 1;
    }
    CRegistryStore store(database);
    CTakenPortNames names(store, tolvex_paths::RuntimeDirectory());
    CStoreJobs jobs(store, names);
    return job(jobs);
}

int CCommandLineJobs::List() {
    return WithStore([](CStoreJobs& jobs) {
        for (const std::string& line : jobs.ListLines())
            std::printf("%s\n", line.c_str());
        return 0;
    });
}

int CCommandLineJobs::RunOnStore() {
    return WithStore([this](CStoreJobs& jobs) {
        std::vector<std::string> messages;
        CStoreJobs::Outcome outcome = CStoreJobs::Outcome::Refused;
        if (m_job == Job::Backup)
            outcome = jobs.Backup(m_path, messages);
        else if (m_job == Job::Restore)
            outcome = jobs.Restore(m_path, m_replace, messages);
        else if (m_job == Job::Script)
            outcome = jobs.ImportScript(m_path, m_replace, messages);
        return Report(outcome, messages);
    });
}

int CCommandLineJobs::HandOver(const CRuntimeFolder& folder) {
    // Backup is the default, since List returns before any hand-over.
    uint32_t job = transfer_request::Backup;
    if (m_job == Job::Restore)
        job = transfer_request::Restore;
    else if (m_job == Job::Script)
        job = transfer_request::Script;
    const CJobHandOver::Result result = CJobHandOver(folder).Run(job, m_replace, m_path);
    if (!result.answered) {
        Tell(result.failure);
        return 1;
    }
    // The instance's outcome word is compared with the CStoreJobs::Outcome values in Report.
    return Report(static_cast<int>(result.outcome), result.messages);
}

// Writes the messages first, then the summary. Done gives 0 and, for a backup, the path with its
// default extension. NothingToDo gives 1 with a reason. Any other outcome gives 1 with no summary.
int CCommandLineJobs::Report(int outcome, const std::vector<std::string>& messages) const {
    for (const std::string& message : messages)
        Tell(message);
    switch (outcome) {
    case CStoreJobs::Outcome::Done:
        if (m_job == Job::Backup)
            Tell("Backup written to " + backup_file::WithDefaultExtension(m_path) + ".");
        else
            Tell("The ports of " + m_path + " are made.");
        return 0;
    case CStoreJobs::Outcome::NothingToDo:
        Tell(m_job == Job::Backup ? "There is no port to back up; no file was written."
                                  : "The script has no [COM section; no port was made.");
        return 1;
    default:
        return 1;
    }
}
