// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortStates.h"
#include "StagedPorts.h"
#include "TransferFile.h"
#include "UserMessage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The script file (.ini): one section per port, from each "[COM" of the file to the next, its header
// naming the port and "key=value" lines after it. Keys are found anywhere in their section and their
// values end with their line, at LF or CR LF; what cannot be understood falls back to the key's default.
namespace script_file {

// A section, header included, is shorter than this.
constexpr std::size_t MaxSectionBytes = 1024;
// Larger files are refused unread; a script of the most ports the program serves, each section at its
// longest, fits.
constexpr std::size_t MaxFileBytes = VspIdCount * MaxSectionBytes;

// Reads a number as a decimal string-to-integer conversion does: leading white space, an optional sign,
// digits up to the first other character; no digits give 0, too many saturate.
long DecimalValue(std::string_view text);

struct ReadResult {
    enum Status { Staged, OpenFailed, NoSections, Refused };
    Status status = Staged;
    int error = 0; // errno of OpenFailed
    StagedPorts ports;
    // The line each port's header stands on, counted from 1.
    std::vector<int> headerLines;
    // Why the script was refused, in the order they are shown.
    std::vector<UserMessage> messages;
    // A value each out of its key's range that a port takes another value for, in file order, each with
    // its section and line.
    std::vector<UserMessage> warnings;
};

// The ports take their hosts as text; their addresses (PeerIp) are the resolver's (see StagedHosts.h).
ReadResult Parse(std::string_view bytes);
ReadResult Read(const TransferFile& file);

struct WriteResult {
    std::string text;
    // The ports whose section would not read back as they are, each with the keys it would lose
    // ("COM5: Comment="); the text is complete only when this is empty.
    std::vector<std::string> unfaithful;
};

// The ports as a script, one section each with every key of the field table, lines ended by CR LF. Each
// section is read back before it is given: a text that holds another key or "[COM", or a section too
// long, is told in `unfaithful`.
WriteResult Write(const std::vector<const PortSettings*>& ports);

} // namespace script_file
