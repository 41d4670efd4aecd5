// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramStart.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads the Linux /proc link to the running executable; on failure the empty path leaves the later
// lookup checking arguments[0] against the working directory.
std::filesystem::path OwnFolder() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

// stat follows symbolic links, so a link to a regular file counts; a directory does not.
bool IsRegularFile(const std::filesystem::path& file) {
    struct stat entry {};
    return stat(file.c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
}

// Owns one posix_spawn_file_actions_t; copying is deleted so it is destroyed exactly once.
class SpawnActions {
public:
    explicit SpawnActions(StartedConsole console) {
        posix_spawn_file_actions_init(&m_actions);
        if (console == StartedConsole::None) {
            posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&m_actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        // In both modes the child closes every descriptor above standard error, a glibc extension.
        posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1);
    }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    const posix_spawn_file_actions_t* Get() const { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

} // namespace

int StartAndWait(const std::vector<std::string>& arguments, StartedConsole console) {
    if (arguments.empty())
        return EINVAL;
    // The pointers refer into `arguments`, which outlives the spawn; the vector ends with the null
    // pointer the argument vector needs.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnActions actions(console);
    pid_t child = 0;
    // A program beside the tool is the one meant, even when it cannot be started: PATH is searched only
    // when there is none.
    const std::filesystem::path besideTool = OwnFolder() / arguments.front();
    // posix_spawn returns the error number itself rather than setting errno.
    const int error =
        IsRegularFile(besideTool)
            ? posix_spawn(&child, besideTool.c_str(), actions.Get(), nullptr, argv.data(), environ)
            : posix_spawnp(&child, argv.front(), actions.Get(), nullptr, argv.data(), environ);
    if (error != 0)
        return error;
    int status = 0;
    // Retries only when a signal interrupts the wait; the status is collected but not examined.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

void ReportFailedStart(int error, std::FILE* stream) {
    if (error == 0)
        return;
    std::fprintf(stream, "CreateProcess failed(%d)\n", error);
    std::fflush(stream);
}
