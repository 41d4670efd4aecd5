// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CRegistryDatabase.h"
#include "CVSPDataBasic.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The program's configuration in the store: one key per port under the root, named after the port, and
// the key CONF with the program options.
class CRegistryStore {
public:
    static constexpr const char* RootKey = "software\\BrannickSystems\\Tolvex3";
    static constexpr const char* OlderRootKey = "software\\BrannickSystems\\Tolvex";
    static constexpr const char* OptionsKey = "CONF";

    explicit CRegistryStore(CRegistryDatabase& database);

    // Another program held the store file locked when it was opened: it reads as empty until RetryOpen()
    // succeeds, which tries once without waiting.
    bool IsLocked() const { return m_database.IsLocked(); }
    bool RetryOpen() { return m_database.RetryOpen(); }

    // Ask these before anything reads or writes the store: reading an option creates the root.
    bool RootExists();
    bool OlderStoreExists();

    // Port keys are the subkeys whose names begin with "COM", compared case-sensitively.
    int CountPortKeys();
    std::vector<std::string> PortKeyNames();
    // The "PortName" value of every port key, in key order. Kept in memory until the store changes, so
    // that asking again costs nothing however many keys the store holds; while the store cannot be read,
    // the names last read stand.
    std::vector<std::string> StoredPortNames();

    // Fills the stored configuration of the record from the key, with the load defaults for what is
    // missing; the id and the runtime values stay.
    void ReadPort(const std::string& keyName, CVSPDataBasic& record);
    // Writes every stored value of the record under its PortName in one transaction; false when not
    // written (a name the store cannot keep, a store that cannot be written).
    bool SavePort(const CVSPDataBasic& record);
    bool DeletePortKey(const std::string& name);
    // Deletes the keys of the named ports and saves the records, all in one transaction: the store holds
    // the ports of before or the ports of after, never a mix, whenever the program may end.
    bool ReplacePorts(const std::vector<std::string>& deleted,
                      const std::vector<const CVSPDataBasic*>& saved);

    // Reading an option creates the root and CONF when they are missing.
    uint32_t ReadOption(const std::string& name, uint32_t defaultValue);
    void WriteOption(const std::string& name, uint32_t value);

    // Copies the string and DWORD values of the older store's port keys into the root; the older store
    // is only read.
    void MigrateOlderStore();

private:
    std::vector<std::string> PortKeysOf(const std::string& path);
    // Path of a subkey of the root.
    static std::string SubkeyPath(const std::string& name);
    static std::string OptionsPath();

    CRegistryDatabase& m_database;
    std::mutex m_namesLock;
    std::optional<std::vector<std::string>> m_names;
    uint64_t m_namesStamp = 0;
};
