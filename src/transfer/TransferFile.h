// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The file a bulk job reads or writes: named by its path (the window's file dialog, the store's jobs), or
// opened by a client of api.sock and passed as a descriptor, so that the program reads and writes only what
// that client could. Copies share the descriptor, which is closed with the last of them.
class TransferFile {
public:
    // The file of this path; a backup gets ".vsp" when its name has none (ForBackup).
    TransferFile(std::string path); // NOLINT(google-explicit-constructor): a path is a file
    TransferFile(const char* path) : TransferFile(std::string(path)) {}
    TransferFile(const std::filesystem::path& path) : TransferFile(path.string()) {}
    // Takes the descriptor over.
    static TransferFile Passed(int descriptor);

    bool IsPassed() const { return m_descriptor != nullptr; }
    // The path; empty for a passed file.
    const std::string& Path() const { return m_path; }
    // The file a backup is written to: a named one with ".vsp" added to a name without extension.
    TransferFile ForBackup() const;

    // The whole content of a regular file, at most `limit` bytes; nullopt with errno set (see
    // ReadRegularFile).
    std::optional<std::string> Read(std::size_t limit) const;
    // Replaces the content; 0 or the errno of the step that failed.
    int Write(const std::vector<uint8_t>& bytes) const;

private:
    struct Descriptor {
        explicit Descriptor(int fd) : fd(fd) {}
        ~Descriptor();
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        int fd;
    };

    std::string m_path;
    std::shared_ptr<const Descriptor> m_descriptor;
};
