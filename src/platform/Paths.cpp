// SPDX-License-Identifier: GPL-3.0-or-later
#include "Paths.h"

#include "CRuntimeFolder.h"
#include "PortSharing.h"

#include <QStandardPaths>
#include <cstdlib>
#include <unistd.h>

namespace tolvex_paths {

namespace {

const CRuntimeFolder::Rules StoreFolderRules{0700, true, "store folder", "The store may not be opened."};

std::filesystem::path HomeDirectory() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::filesystem::path(home) : std::filesystem::path("/");
}

// The folder a variable names; a relative path is no folder at all, as the XDG rules say, since it would
// name another folder from every working directory.
std::filesystem::path FromEnvironment(const char* variable, const std::filesystem::path& fallback) {
    const char* value = std::getenv(variable);
    return value && *value == '/' ? std::filesystem::path(value) : fallback;
}

} // namespace

std::filesystem::path RuntimeDirectory() {
    if (!PortSharing::Configured().RuntimeFolder().empty())
        return PortSharing::Configured().RuntimeFolder();
    const std::filesystem::path runtime = FromEnvironment("XDG_RUNTIME_DIR", {});
    return !runtime.empty() ? runtime / "tolvex"
                            : std::filesystem::path("/tmp") / ("tolvex-" + std::to_string(getuid()));
}

std::filesystem::path ConfigDirectory() {
    std::filesystem::path directory =
        FromEnvironment("XDG_CONFIG_HOME", HomeDirectory() / ".config") / "tolvex";
    std::error_code ignored;
    std::filesystem::create_directories(directory.parent_path(), ignored);
    // The store tells every peer, port and comment: a folder of ours left open by an older version is
    // closed, as a new one is made; whether it may be used is the store's to find out.
    CRuntimeFolder::Claim(directory, StoreFolderRules);
    return directory;
}

std::filesystem::path StoreDatabasePath() {
    return ConfigDirectory() / "registry.db";
}

std::filesystem::path LogDirectory() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    std::filesystem::path base =
        documents.isEmpty() ? HomeDirectory() / "Documents" : std::filesystem::path(documents.toStdString());
    return base / "Tolvex";
}

} // namespace tolvex_paths
