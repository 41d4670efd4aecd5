// SPDX-License-Identifier: GPL-3.0-or-later
#include "CRuntimeFolder.h"
#include "Paths.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets a variable for one test and puts the old value back after it.
class ScopedVariable {
public:
    // An empty std::optional means the variable was unset, which the destructor tells apart from a
    // variable set to an empty string.
    ScopedVariable(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every use here passes a
    // literal.
    const char* m_name;
    std::optional<std::string> m_old;
};

mode_t ModeOf(const std::filesystem::path& path) {
    // Masks permission, set-id and sticky bits; a path that cannot be stat'ed reads as 0.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

} // namespace

TEST(Paths, ARelativeXdgFolderCountsAsUnset) {
    TemporaryDirectory home;
    const ScopedVariable homeVariable("HOME", home.Path().string());
    {
        const ScopedVariable runtime("XDG_RUNTIME_DIR", "run/user");
        const ScopedVariable config("XDG_CONFIG_HOME", "config");
        // Relative values are ignored: the runtime folder falls back to /tmp/tolvex-<uid>, and the
        // config folder falls back to HOME/.config/tolvex.
        EXPECT_EQ(tolvex_paths::RuntimeDirectory(), "/tmp/tolvex-" + std::to_string(::getuid()));
        EXPECT_EQ(tolvex_paths::ConfigDirectory(), home.Path() / ".config" / "tolvex");
    }
    const ScopedVariable runtime("XDG_RUNTIME_DIR", (home.Path() / "run").string());
    const ScopedVariable config("XDG_CONFIG_HOME", (home.Path() / "config").string());
    // Absolute values are used as given, with "tolvex" appended.
    EXPECT_EQ(tolvex_paths::RuntimeDirectory(), home.Path() / "run" / "tolvex");
    EXPECT_EQ(tolvex_paths::ConfigDirectory(), home.Path() / "config" / "tolvex");
}

TEST(Paths, TheStoreFolderIsOpenToNobodyElseNewOrOld) {
    TemporaryDirectory home;
    const ScopedVariable config("XDG_CONFIG_HOME", (home.Path() / "config").string());
    // A zero umask makes the new folder's mode depend only on what ConfigDirectory asks for; the
    // old mask is put back right after.
    const mode_t umask = ::umask(0);
    const std::filesystem::path made = tolvex_paths::ConfigDirectory();
    ::umask(umask);
    EXPECT_EQ(ModeOf(made), 0700u);
    ::chmod(made.c_str(), 0755);
    EXPECT_EQ(tolvex_paths::ConfigDirectory(), made);
    EXPECT_EQ(ModeOf(made), 0700u);
}

// systemd may make a service's runtime folder a link to its private copy; that link, and no other, is taken.
TEST(Paths, ARuntimeFolderLinkIsTakenOnlyWhenSystemdNamesItAndLeadsToAFolderOfOurs) {
    struct Case {
        const char* what;
        mode_t targetMode;
        bool listed;
        // The errno that Claim is expected to report, or 0 when the link is accepted.
        int refusal;
    };
    const Case cases[] = {
        {"a link systemd does not name", 0750, false, ELOOP},
        {"a link systemd names", 0750, true, 0},
        {"a link systemd names, to a folder open to others", 0777, true, EACCES},
    };
    for (const Case& test : cases) {
        TemporaryDirectory run;
        const std::filesystem::path target = run.Path() / "private" / "tolvex";
        std::filesystem::create_directories(target);
        ::chmod(target.c_str(), test.targetMode);
        const std::filesystem::path link = run.Path() / "tolvex";
        std::filesystem::create_directory_symlink(target, link);
        const std::string other = (run.Path() / "tolvex-admin").string();
        // RUNTIME_DIRECTORY is colon-separated, and another entry is always present, so the link
        // has to be picked out of a list, e.g. "<run>/tolvex-admin:<run>/tolvex".
        const ScopedVariable named("RUNTIME_DIRECTORY", test.listed ? other + ":" + link.string() : other);

        const CRuntimeFolder folder = CRuntimeFolder::Claim(link, CRuntimeFolder::Rules{0750});
        EXPECT_EQ(folder.ErrorCode(), test.refusal) << test.what << ": " << folder.Error();
        if (test.refusal != 0)
            continue;
        EXPECT_EQ(folder.Path(), link) << test.what;
        // A file opened through the claimed link must land in the link's target folder.
        const int file = folder.OpenFile("Tolvex.lock", O_RDWR | O_CREAT);
        ASSERT_GE(file, 0) << test.what;
        ::close(file);
        EXPECT_TRUE(std::filesystem::exists(target / "Tolvex.lock")) << test.what;
    }
}
