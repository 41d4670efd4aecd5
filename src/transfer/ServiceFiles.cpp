// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceFiles.h"

#include "Paths.h"

#include <sys/stat.h>

namespace {

// Device and inode identify a file, so two different paths to one file or folder compare equal.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

ServiceFiles::ServiceFiles(std::vector<std::filesystem::path> folders) : m_folders(std::move(folders)) {}

// Only the configuration directory is searched.
bool ServiceFiles::InStoreFolder(const std::filesystem::path& file) {
    return ServiceFiles({tolvex_paths::ConfigDirectory()}).Holds(file);
}

// Folders that are empty or cannot be stat'ed are dropped. The walk then goes upward from the
// resolved path. A file that does not exist yet fails stat, and its parent is matched instead.
bool ServiceFiles::Holds(const std::filesystem::path& file) const {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(file, error);
    if (error)
        return false;
    std::vector<struct stat> own;
    for (const std::filesystem::path& folder : m_folders) {
        struct stat status {};
        if (!folder.empty() && ::stat(folder.c_str(), &status) == 0)
            own.push_back(status);
    }
    // The file itself, then every folder above it.
    for (std::filesystem::path step = resolved;; step = step.parent_path()) {
        struct stat status {};
        if (::stat(step.c_str(), &status) == 0)
            for (const struct stat& folder : own)
                if (SameFile(status, folder))
                    return true;
        // The root is its own parent, which ends the walk.
        if (step == step.parent_path())
            return false;
    }
}

// An unreadable /proc link gives false.
bool ServiceFiles::HoldsOpen(int descriptor) const {
    std::error_code error;
    const std::filesystem::path name =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error);
    return !error && Holds(name);
}
