// SPDX-License-Identifier: GPL-3.0-or-later
#include "CTakenPortNames.h"

#include "CRegistryStore.h"
#include "PortLink.h"
#include "PortNameRules.h"

#include <algorithm>

namespace {

// The prefix compares case-sensitively, and "COM" alone is not a device name because at least one
// character must follow.
bool IsComDeviceName(const std::string& name) {
    return name.size() > 3 && name.compare(0, 3, "COM") == 0;
}

} // namespace

CTakenPortNames::CTakenPortNames(CRegistryStore& store, std::filesystem::path portDirectory)
    : m_store(store), m_portDirectory(std::move(portDirectory)) {}

std::vector<std::string> CTakenPortNames::SystemSerialPorts() const {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overload turns an unreadable directory into an empty range, so it yields no
    // system ports instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(m_portDirectory, error)) {
        const std::string name = entry.path().filename().string();
        // An entry counts only when InspectPortLink classes its link as a serial device.
        if (IsComDeviceName(name) && InspectPortLink(entry.path()) == PortLinkState::SerialDevice)
            names.push_back(name);
    }
    // Sorting gives callers one stable order whatever order the directory lists its entries in.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> CTakenPortNames::StoredPorts() const {
    return m_store.StoredPortNames();
}

CFreeNameTable CTakenPortNames::FreeNameTable() const {
    return CFreeNameTable(SystemSerialPorts(), StoredPorts());
}

std::vector<std::string> CTakenPortNames::PortBoxNames(bool offerSystemPorts) const {
    std::vector<std::string> taken = StoredPorts();
    // When system ports are offered, only the stored ports are left out of the box.
    if (!offerSystemPorts) {
        const std::vector<std::string> system = SystemSerialPorts();
        taken.insert(taken.end(), system.begin(), system.end());
    }
    std::vector<std::string> names;
    for (int number = 1; number <= PortBoxNameCount; ++number) {
        std::string name = "COM" + std::to_string(number);
        // Names compare through port_name::Same, unlike the exact comparison of the free name
        // table.
        const bool isTaken = std::any_of(taken.begin(), taken.end(), [&](const std::string& other) {
            return port_name::Same(name, other);
        });
        if (!isTaken)
            names.push_back(std::move(name));
    }
    return names;
}

int CTakenPortNames::CountComDevices() const {
    std::error_code error;
    std::filesystem::directory_iterator entries(m_portDirectory, error);
    // Unlike SystemSerialPorts, a directory that cannot be opened is reported, as -1.
    if (error)
        return -1;
    int count = 0;
    // Every matching entry is counted, whatever its kind or link target.
    for (const auto& entry : entries)
        if (IsComDeviceName(entry.path().filename().string()))
            ++count;
    return count;
}
