// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortStates.h"
#include "StagedPorts.h"
#include "TransferFile.h"
#include "UserMessage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The backup file (.vsp): a header with the file size and the entry count, one entry of typed elements
// per port, each element and the whole file checked with Crc16. Integers are little-endian, texts UTF-8
// without terminator.
namespace backup_file {

// The elements of one port take at most this many bytes.
constexpr std::size_t MaxEntryElementBytes = 2048;
// No backup of the program's at most VspIdCount ports is larger; a larger file is not one of ours.
constexpr std::size_t MaxFileBytes = 10 + VspIdCount * (8 + MaxEntryElementBytes);

// The element number of each value is its row's in the field table (PortFields.h); elements of numbers no
// row has are a newer program's, skipped by readers.

struct Image {
    std::vector<uint8_t> bytes;
    // Set, and bytes empty, when this port's elements do not fit the entry limit.
    std::string oversizedPort;
};

// The file image of the ports, in the order given.
Image Build(const std::vector<const PortSettings*>& ports);

// Writes the image beside the target and renames it into place, so a failed write leaves any earlier
// file whole. 0, or the errno of the step that failed.
int Write(const std::string& path, const std::vector<uint8_t>& image);

// The chosen file name, with ".vsp" appended when its last component has no extension.
std::string WithDefaultExtension(const std::string& path);

struct ReadResult {
    enum Status { Staged, OpenFailed, NotOurFile, Damaged, ParseFailed, CountMismatch, NameNotKept };
    Status status = Staged;
    int error = 0;    // errno of OpenFailed
    std::string name; // the port name of NameNotKept
    StagedPorts ports;

    // What to show for a status other than Staged.
    UserMessage Message() const;
};

// Checks and stages the ports of a file image; nothing is trusted before it is checked.
ReadResult Parse(const uint8_t* data, std::size_t size);
ReadResult Read(const TransferFile& file);

} // namespace backup_file
