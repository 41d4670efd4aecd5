// SPDX-License-Identifier: GPL-3.0-or-later
#include "CRegistryStore.h"

#include "PortFields.h"
#include "PortNameRules.h"

#include <arpa/inet.h>

namespace {

bool IsPortKeyName(const std::string& name) {
    // Case-sensitive and anchored at the start: "COM7" is a port key, while "com7" and the options
    // key "CONF" are not; names shorter than three characters never match.
    return name.compare(0, 3, "COM") == 0;
}

// A port name that is empty or holds a separator would address the root or a key below another port.
bool IsSingleKeyName(const std::string& name) {
    return !name.empty() && name.find('\\') == std::string::npos;
}

} // namespace

CRegistryStore::CRegistryStore(CRegistryDatabase& database) : m_database(database) {}

std::string CRegistryStore::SubkeyPath(const std::string& name) {
    // No check of the name happens here; callers that write or delete check it first (IsKept in
    // SavePort, IsSingleKeyName in DeletePortKey).
    return std::string(RootKey) + "\\" + name;
}

std::string CRegistryStore::OptionsPath() {
    return SubkeyPath(OptionsKey);
}

bool CRegistryStore::RootExists() {
    return m_database.KeyExists(RootKey);
}

bool CRegistryStore::OlderStoreExists() {
    return m_database.KeyExists(OlderRootKey);
}

std::vector<std::string> CRegistryStore::PortKeysOf(const std::string& path) {
    std::vector<std::string> names = m_database.SubkeyNames(path);
    // Drops every subkey that is not a port key, including CONF, so counts and name lists cover
    // ports only.
    std::erase_if(names, [](const std::string& name) { return !IsPortKeyName(name); });
    return names;
}

int CRegistryStore::CountPortKeys() {
    return static_cast<int>(PortKeyNames().size());
}

std::vector<std::string> CRegistryStore::PortKeyNames() {
    return PortKeysOf(RootKey);
}

std::vector<std::string> CRegistryStore::StoredPortNames() {
    std::lock_guard guard(m_namesLock);
    // A stamp that equals the cached one, or no stamp at all (the store cannot be read), returns
    // the cached names without touching the keys.
    const std::optional<uint64_t> stamp = m_database.ChangeStamp();
    if (m_names && (!stamp || *stamp == m_namesStamp))
        return *m_names;
    std::vector<std::string> names;
    for (const std::string& keyName : PortKeyNames())
        names.push_back(m_database.ReadString(SubkeyPath(keyName), "PortName", ""));
    // Only a read made with a known stamp is cached; without one, the next call reads the keys
    // again unless older names are already held.
    if (stamp) {
        m_names = names;
        m_namesStamp = *stamp;
    }
    return names;
}

void CRegistryStore::ReadPort(const std::string& keyName, CVSPDataBasic& record) {
    // The whole key is read once, and every field below is taken from that one snapshot.
    const CRegistryKeyValues values = m_database.ReadKey(SubkeyPath(keyName));
    for (const port_fields::Field& field : port_fields::All()) {
        switch (field.store) {
        case port_fields::StoreForm::None:
            break;
        case port_fields::StoreForm::String:
            record.*field.text = values.String(field.name, "");
            break;
        case port_fields::StoreForm::HostString:
            record.*field.text = values.String(field.name, "");
            // An empty PeerName falls back to PeerIp_STR, the dotted text that SavePort writes for
            // the address.
            if ((record.*field.text).empty())
                record.*field.text = values.String("PeerIp_STR", "");
            break;
        case port_fields::StoreForm::Ipv4Pair:
            // PeerIp_DWORD is kept in host order (SavePort writes it through ntohl), so htonl
            // gives back the network-order value the record holds.
            field.Set(record, htonl(values.Dword("PeerIp_DWORD", 0)));
            break;
        case port_fields::StoreForm::Dword:
        case port_fields::StoreForm::Constant:
            // Take folds a switch to 0 or 1 and replaces an out-of-range number with readDefault;
            // for example, a stored LocalPort of 70000 becomes DefaultNetPort.
            if (!field.HoldsNothing())
                field.Take(record, values.Dword(field.name, static_cast<uint32_t>(field.readDefault)));
            break;
        }
    }
    // Runs after every field is read, so a format loaded while TelComUse is 0 is cleared whatever
    // the key held.
    DropFarEndWithoutTelCom(record);
}

bool CRegistryStore::SavePort(const CVSPDataBasic& record) {
    if (!port_name::IsKept(record.PortName))
        return false;
    // VspId is not in the field table, so it is written here, ahead of the table's values.
    std::vector<CRegistryValue> values{CRegistryValue::Dword("VspId", static_cast<uint32_t>(record.VspId))};
    for (const port_fields::Field& field : port_fields::All()) {
        switch (field.store) {
        case port_fields::StoreForm::None:
            break;
        case port_fields::StoreForm::String:
        case port_fields::StoreForm::HostString:
            values.push_back(CRegistryValue::String(field.name, field.Text(record)));
            break;
        case port_fields::StoreForm::Ipv4Pair: {
            const auto address = static_cast<uint32_t>(field.Get(record));
            // The address is written twice, as dotted text and as a host-order DWORD; ReadPort
            // rebuilds it from the DWORD and uses the text only as the host fallback.
            values.push_back(CRegistryValue::String("PeerIp_STR", DottedIpv4(address)));
            values.push_back(CRegistryValue::Dword("PeerIp_DWORD", ntohl(address)));
            break;
        }
        case port_fields::StoreForm::Dword:
            values.push_back(CRegistryValue::Dword(field.name, static_cast<uint32_t>(field.Get(record))));
            break;
        case port_fields::StoreForm::Constant:
            // A constant row writes its fixed writtenAs value, whatever the record holds.
            values.push_back(CRegistryValue::Dword(field.name, static_cast<uint32_t>(field.writtenAs)));
            break;
        }
    }
    return m_database.WriteValues(SubkeyPath(record.PortName), values);
}

bool CRegistryStore::DeletePortKey(const std::string& portName) {
    // An empty name or one with a backslash is refused before DeleteKey, so a delete never reaches
    // the root or a nested key.
    return IsSingleKeyName(portName) && m_database.DeleteKey(SubkeyPath(portName));
}

bool CRegistryStore::ReplacePorts(const std::vector<std::string>& deleted,
                                  const std::vector<const CVSPDataBasic*>& saved) {
    // Deletes run before saves, so a port saved under the name of a deleted one ends up written.
    // The first failing step skips the rest and returns false to WriteTogether.
    return m_database.WriteTogether([&] {
        for (const std::string& name : deleted)
            if (!DeletePortKey(name))
                return false;
        for (const CVSPDataBasic* port : saved)
            if (!SavePort(*port))
                return false;
        return true;
    });
}

uint32_t CRegistryStore::ReadOption(const std::string& name, uint32_t defaultValue) {
    // The key is created before it is read, so calling this makes RootExists true from then on.
    m_database.CreateKey(OptionsPath());
    return m_database.ReadDword(OptionsPath(), name, defaultValue);
}

void CRegistryStore::WriteOption(const std::string& name, uint32_t value) {
    m_database.WriteDword(OptionsPath(), name, value);
}

void CRegistryStore::MigrateOlderStore() {
    // Older keys are filtered by the same "COM" rule, and each one keeps its name under the new
    // root.
    for (const std::string& keyName : PortKeysOf(OlderRootKey)) {
        const std::string olderPath = std::string(OlderRootKey) + "\\" + keyName;
        std::vector<CRegistryValue> copied;
        const CRegistryKeyValues older = m_database.ReadKey(olderPath);
        // Values that are neither string nor DWORD are skipped; an older key with nothing left to
        // copy creates no key.
        for (const CRegistryValue& value : older.All())
            if (value.AsString() || value.AsDword())
                copied.push_back(value);
        if (!copied.empty())
            m_database.WriteValues(SubkeyPath(keyName), copied);
    }
}
