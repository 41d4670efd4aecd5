// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CFreeNameTable.h"

#include <filesystem>
#include <string>
#include <vector>

class CRegistryStore;

// Where the names a new port must not take come from: the machine's own serial ports, which are the
// `COM*` entries of the port directory that link to a serial device that is not a pseudo-terminal (a
// physical port the user or a udev rule linked in), and the ports of the store. Safe to use from any
// thread.
class CTakenPortNames {
public:
    // The port box offers COM1 to COM255.
    static constexpr int PortBoxNameCount = 255;

    CTakenPortNames(CRegistryStore& store, std::filesystem::path portDirectory);

    const std::filesystem::path& PortDirectory() const { return m_portDirectory; }

    std::vector<std::string> SystemSerialPorts() const;
    std::vector<std::string> StoredPorts() const;

    // COM1 to COM256 less the system serial ports and the stored ports, compared exactly.
    CFreeNameTable FreeNameTable() const;
    // COM1 to COM255 in order, less the stored ports and, unless `offerSystemPorts`, the system serial
    // ports; compared ignoring case.
    std::vector<std::string> PortBoxNames(bool offerSystemPorts) const;
    // The number of `COM*` entries of the port directory (a name with at least one character after
    // "COM"), whatever they are; -1 when the directory cannot be read.
    int CountComDevices() const;

private:
    CRegistryStore& m_store;
    std::filesystem::path m_portDirectory;
};
