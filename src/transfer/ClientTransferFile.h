// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

// The file of a bulk job as a client of api.sock opens it, with its own rights and relative to its own
// folder, to pass it to the running Tolvex as a descriptor. A backup is written into a new file beside the
// chosen one, which Commit puts in the chosen one's place once the program has written it; until then an
// earlier file of that name stays whole, and an uncommitted new file is removed.
class ClientTransferFile {
public:
    static ClientTransferFile ForReading(const std::filesystem::path& file);
    // `file` is the backup's final name. The store is never written over.
    static ClientTransferFile ForBackup(const std::filesystem::path& file);

    ClientTransferFile(ClientTransferFile&& other) noexcept;
    ClientTransferFile& operator=(ClientTransferFile&&) = delete;
    ClientTransferFile(const ClientTransferFile&) = delete;
    ClientTransferFile& operator=(const ClientTransferFile&) = delete;
    ~ClientTransferFile();

    bool IsOpen() const { return m_descriptor >= 0; }
    // Why the file could not be opened, naming it.
    const std::string& Error() const { return m_error; }
    int Descriptor() const { return m_descriptor; }
    // Puts the written backup in place; the errno of a failure, else 0.
    int Commit();

private:
    ClientTransferFile() = default;
    void Fail(const std::filesystem::path& file, const std::string& why);

    int m_descriptor = -1;
    std::filesystem::path m_final;
    std::filesystem::path m_written;
    std::string m_error;
};
