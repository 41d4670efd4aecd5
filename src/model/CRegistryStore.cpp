// SPDX-License-Identifier: GPL-3.0-or-later
#include "CRegistryStore.h"

#include "PortNameRules.h"

#include <arpa/inet.h>

namespace {

bool IsPortKeyName(const std::string& name) {
    return name.compare(0, 3, "COM") == 0;
}

// A port name that is empty or holds a separator would address the root or a key below another port.
bool IsSingleKeyName(const std::string& name) {
    return !name.empty() && name.find('\\') == std::string::npos;
}

} // namespace

CRegistryStore::CRegistryStore(CRegistryDatabase& database) : m_database(database) {}

std::string CRegistryStore::SubkeyPath(const std::string& name) {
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
    std::vector<std::string> names;
    for (int index = 0;; ++index) {
        std::optional<std::string> name = m_database.EnumerateSubkey(path, index);
        if (!name)
            break;
        if (IsPortKeyName(*name))
            names.push_back(*name);
    }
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
    const std::optional<uint64_t> stamp = m_database.ChangeStamp();
    if (m_names && (!stamp || *stamp == m_namesStamp))
        return *m_names;
    std::vector<std::string> names;
    for (const std::string& keyName : PortKeyNames())
        names.push_back(m_database.ReadString(SubkeyPath(keyName), "PortName", ""));
    if (stamp) {
        m_names = names;
        m_namesStamp = *stamp;
    }
    return names;
}

void CRegistryStore::ReadPort(const std::string& keyName, CVSPDataBasic& record) {
    const std::string path = SubkeyPath(keyName);
    auto readInt = [&](const char* name, uint32_t defaultValue) {
        return static_cast<int32_t>(m_database.ReadDword(path, name, defaultValue));
    };
    record.PortName = m_database.ReadString(path, "PortName", "");
    record.PortComments = m_database.ReadString(path, "PortComments", "");
    record.AutoStart = readInt("AutoStart", 1);
    record.SSLUse = readInt("SSLUse", 0);
    record.KeepAlive = readInt("KeepAlive", 0);
    record.LogData = readInt("LogData", 0);
    record.LogSystem = readInt("LogSystem", 0);
    record.Sync = readInt("Sync", 0);
    record.Bypass = readInt("Bypass", 0);
    record.BypassPortName = m_database.ReadString(path, "BypassPortName", "");
    record.StrictBaudrate = readInt("StrictBaudrate", 0);
    record.TelComUse = readInt("TelComUse", 0);
    record.VspMode = readInt("VspMode", 0);
    record.TcpServerType = readInt("TcpServerType", 0);
    record.PeerIp = htonl(m_database.ReadDword(path, "PeerIp_DWORD", 0));
    record.PeerName = m_database.ReadString(path, "PeerName", "");
    if (record.PeerName.empty())
        record.PeerName = m_database.ReadString(path, "PeerIp_STR", "");
    record.PeerPort = readInt("PeerPort", DefaultNetPort);
    record.LocalPort = readInt("LocalPort", DefaultNetPort);
    record.LocalAddr = m_database.ReadString(path, "LocalAddr", "");
    record.FarEndDataBits = readInt("FarEndDataBits", 0);
    record.FarEndParity = readInt("FarEndParity", 0);
}

bool CRegistryStore::SavePort(const CVSPDataBasic& record) {
    if (!port_name::IsKept(record.PortName))
        return false;
    auto dword = [](const char* name, int32_t value) {
        return CRegistryValue::Dword(name, static_cast<uint32_t>(value));
    };
    return m_database.WriteValues(SubkeyPath(record.PortName),
                                  {
                                      dword("VspId", record.VspId),
                                      CRegistryValue::String("PortName", record.PortName),
                                      CRegistryValue::String("PortComments", record.PortComments),
                                      dword("AutoStart", record.AutoStart),
                                      dword("SSLUse", record.SSLUse),
                                      dword("KeepAlive", 1),
                                      dword("TelComUse", record.TelComUse),
                                      dword("LogData", record.LogData),
                                      dword("LogSystem", record.LogSystem),
                                      dword("Sync", record.Sync),
                                      dword("Bypass", record.Bypass),
                                      CRegistryValue::String("BypassPortName", record.BypassPortName),
                                      dword("StrictBaudrate", record.StrictBaudrate),
                                      dword("VspMode", record.VspMode),
                                      dword("TcpServerType", record.TcpServerType),
                                      CRegistryValue::String("PeerIp_STR", DottedIpv4(record.PeerIp)),
                                      CRegistryValue::Dword("PeerIp_DWORD", ntohl(record.PeerIp)),
                                      dword("PeerPort", record.PeerPort),
                                      dword("LocalPort", record.LocalPort),
                                      dword("IpOrName", 0),
                                      CRegistryValue::String("PeerName", record.PeerName),
                                      dword("FarEndDataBits", record.FarEndDataBits),
                                      dword("FarEndParity", record.FarEndParity),
                                      CRegistryValue::String("LocalAddr", record.LocalAddr),
                                  });
}

bool CRegistryStore::DeletePortKey(const std::string& portName) {
    return IsSingleKeyName(portName) && m_database.DeleteKey(SubkeyPath(portName));
}

bool CRegistryStore::ReplacePorts(const std::vector<std::string>& deleted,
                                  const std::vector<const CVSPDataBasic*>& saved) {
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
    m_database.CreateKey(OptionsPath());
    return m_database.ReadDword(OptionsPath(), name, defaultValue);
}

void CRegistryStore::WriteOption(const std::string& name, uint32_t value) {
    m_database.WriteDword(OptionsPath(), name, value);
}

void CRegistryStore::MigrateOlderStore() {
    for (const std::string& keyName : PortKeysOf(OlderRootKey)) {
        const std::string olderPath = std::string(OlderRootKey) + "\\" + keyName;
        std::vector<CRegistryValue> copied;
        const int count = m_database.ValueCount(olderPath);
        for (int index = 0; index < count; ++index) {
            std::optional<CRegistryValue> value = m_database.EnumerateValue(olderPath, index);
            if (value && (value->AsString() || value->AsDword()))
                copied.push_back(std::move(*value));
        }
        if (!copied.empty())
            m_database.WriteValues(SubkeyPath(keyName), copied);
    }
}
