// SPDX-License-Identifier: GPL-3.0-or-later
#include "TransferFile.h"

#include "BackupFile.h"
#include "RegularFile.h"

#include <unistd.h>

// Runs when the last TransferFile sharing this descriptor goes; the result of close is not
// checked.
TransferFile::Descriptor::~Descriptor() {
    ::close(fd);
}

TransferFile::TransferFile(std::string path) : m_path(std::move(path)) {}

TransferFile TransferFile::Passed(int descriptor) {
    // A passed file has an empty path, and IsPassed looks only at the descriptor.
    TransferFile file{std::string()};
    file.m_descriptor = std::make_shared<const Descriptor>(descriptor);
    return file;
}

TransferFile TransferFile::ForBackup() const {
    // A passed file is written as it is: no extension can be added to a file a client opened.
    if (IsPassed())
        return *this;
    return TransferFile(backup_file::WithDefaultExtension(m_path));
}

std::optional<std::string> TransferFile::Read(std::size_t limit) const {
    if (IsPassed())
        return ReadRegularFile(m_descriptor->fd, limit);
    return ReadRegularFile(m_path, limit);
}

int TransferFile::Write(const std::vector<uint8_t>& bytes) const {
    if (IsPassed())
        return OverwriteRegularFile(m_descriptor->fd, bytes.data(), bytes.size());
    return ReplaceRegularFile(m_path, bytes.data(), bytes.size());
}
