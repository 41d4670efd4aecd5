// SPDX-License-Identifier: GPL-3.0-or-later
#include "CRunCommand.h"

#include "CliOutput.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unistd.h>

namespace {

// Looked for by this name beside the running executable, and in TOLVEX_PRELOAD_FOLDER under that
// directory.
constexpr const char* LibraryName = "libtolvex-serial.so";

} // namespace

bool CRunCommand::Parse(CliArguments& arguments) {
    // Rest takes every remaining word, so options after the program name belong to the program. A
    // leading "--" lets a program whose name starts with a dash run, e.g. `tolvex run -- -x` runs
    // "-x".
    std::vector<std::string> words = arguments.Rest();
    if (!words.empty() && words.front() == "--")
        words.erase(words.begin());
    else if (!words.empty() && CliArguments::IsOption(words.front()))
        return arguments.Unknown(words.front());
    if (words.empty())
        return arguments.Fail("name the program to run");
    m_program = std::move(words);
    return true;
}

std::optional<std::filesystem::path> CRunCommand::PreloadLibrary() {
    std::error_code error;
    // /proc/self/exe gives the path of the running binary on Linux, so the candidates are found
    // relative to where tolvex is, not the working directory.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    const std::filesystem::path folder = self.parent_path();
    // The directory beside the binary is tried first, then the package folder. The first regular
    // file found wins, with symlinks and dot segments resolved by weakly_canonical.
    for (const std::filesystem::path& candidate :
         {folder / LibraryName, folder / TOLVEX_PRELOAD_FOLDER / LibraryName}) {
        if (std::filesystem::is_regular_file(candidate, error))
            return std::filesystem::weakly_canonical(candidate, error);
    }
    return std::nullopt;
}

std::string CRunCommand::PreloadList(const char* current, const std::string& library) {
    if (current == nullptr || *current == '\0')
        return library;
    // The loader splits the list at colons and blanks.
    std::istringstream entries(std::string(current) + ":");
    // Each colon-separated entry is split again at whitespace. If the library already appears as
    // any word, `current` is returned unchanged. For example, "a.so b.so:/x/l.so" with "/x/l.so"
    // stays as it is, and "a.so" becomes "a.so:/x/l.so".
    for (std::string entry; std::getline(entries, entry, ':');) {
        std::istringstream words(entry);
        for (std::string word; words >> word;)
            if (word == library)
                return current;
    }
    return std::string(current) + ":" + library;
}

int CRunCommand::Run() {
    const std::optional<std::filesystem::path> library = PreloadLibrary();
    if (!library) {
        cli_output::Tell(std::string("tolvex run: the serial library ") + LibraryName +
                         " is not installed beside tolvex");
        return cli_output::Refused;
    }
    // The loader splits LD_PRELOAD at these characters, so a path holding one would be read as
    // several entries.
    if (library->native().find_first_of(": \t") != std::string::npos) {
        cli_output::Tell("tolvex run: the serial library's path " + library->native() +
                         " holds a colon or blank, which LD_PRELOAD cannot carry");
        return cli_output::Refused;
    }
    const std::string preload = PreloadList(std::getenv("LD_PRELOAD"), library->native());
    if (setenv("LD_PRELOAD", preload.c_str(), 1) != 0) {
        cli_output::Tell(std::string("tolvex run: ") + std::strerror(errno));
        return cli_output::Refused;
    }
    // argv is built from m_program's own buffers and ends with the null execvp needs.
    std::vector<char*> arguments;
    for (std::string& word : m_program)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    // execvp searches PATH and returns only on failure. On success this process becomes the
    // program, which keeps the new LD_PRELOAD.
    execvp(arguments.front(), arguments.data());
    // errno is saved before Tell, which may change it.
    const int error = errno;
    cli_output::Tell("tolvex run: cannot run " + m_program.front() + ": " + std::strerror(error));
    // The exit codes a shell gives for a program it cannot find or cannot run.
    return error == ENOENT ? 127 : 126;
}
