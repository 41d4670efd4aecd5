#pragma once

#include <QCommandLineParser>

#include <functional>
#include <string>
#include <vector>

class CRuntimeFolder;
class CStoreJobs;

// `tolvex --list | --backup FILE | --restore FILE [--replace] | --script FILE [--replace]`: the bulk jobs
// of the File menu from a shell. With an instance running the job is handed to it and runs live; with
// none it runs on the store. Messages go to standard error; the exit code is 0 on success.
class CCommandLineJobs {
public:
    // Whether the arguments name one of the jobs (they need no display).
    static bool Named(int argc, char** argv);
    static void AddOptions(QCommandLineParser& parser);

    explicit CCommandLineJobs(const QCommandLineParser& parser);

    // Whether the parsed options ask for a job.
    bool Requested() const { return m_job != Job::None || m_replace; }
    // Runs the job; the process's exit code.
    int Run();

private:
    enum class Job { None, List, Backup, Restore, Script };

    // Runs the job on the store; 1 when the store cannot be opened.
    static int WithStore(const std::function<int(CStoreJobs& jobs)>& job);
    int List();
    int RunOnStore();
    int HandOver(const CRuntimeFolder& folder);
    // What the user is told when the job ends; the exit code.
    int Report(int outcome, const std::vector<std::string>& messages) const;

    Job m_job = Job::None;
    std::string m_path;
    bool m_replace = false;
    bool m_conflict = false;
};
