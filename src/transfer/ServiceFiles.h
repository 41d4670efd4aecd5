// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <vector>

// The folders of the running program whose files no client may have it read or replace: its runtime
// folder (the ports' links, the sockets), its admin folder, its store folder (the store) and its logs.
class ServiceFiles {
public:
    static constexpr const char* StoreFolderRefusal =
        "it is in the store's folder, which a backup never writes over.";

    explicit ServiceFiles(std::vector<std::filesystem::path> folders);
    // Whether the file lies in the store's folder (the store among its files).
    static bool InStoreFolder(const std::filesystem::path& file);

    // Whether the file lies in one of the folders, or is one, after its links are followed; a file that
    // does not exist yet lies in the folder it would be made in.
    bool Holds(const std::filesystem::path& file) const;
    // The same for an open file, by the name the kernel knows it under.
    bool HoldsOpen(int descriptor) const;

private:
    std::vector<std::filesystem::path> m_folders;
};
