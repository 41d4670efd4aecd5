// SPDX-License-Identifier: GPL-3.0-or-later
#include "CStorePorts.h"

#include "AddressResolver.h"
#include "BypassPairs.h"
#include "CRegistryStore.h"
#include "CStoreJobs.h"
#include "CTakenPortNames.h"
#include "PeerLookup.h"
#include "PortJson.h"
#include "PortNameRules.h"
#include "PortRules.h"

#include <QJsonArray>

#include <algorithm>

namespace {

// The api.sock refusal shape: {"ok": false, "error": {"code", "message"}}.
QJsonObject Refusal(const char* code, const std::string& message) {
    return QJsonObject{{"ok", false},
                       {"error", QJsonObject{{"code", code}, {"message", QString::fromStdString(message)}}}};
}

// Puts the port name in front of the text, e.g. "COM5: There is no such virtual port.".
QJsonObject Refusal(const char* code, const std::string& portName, const std::string& text) {
    return Refusal(code, portName + ": " + text);
}

// Adds "ok": true to whatever fields the caller gives, e.g. Add's {"name": ...}.
QJsonObject Success(QJsonObject fields = {}) {
    fields.insert("ok", true);
    return fields;
}

} // namespace

// The stored ports are read once here. From then on, every change updates both m_ports and the
// store, so the two stay in step for this object's life.
CStorePorts::CStorePorts(CRegistryStore& store, const CTakenPortNames& names)
    : m_store(store), m_names(names), m_ports(CStoreJobs::StoredPorts(store)) {}

CStorePorts::~CStorePorts() = default;

// A linear search with port_name::Same. The returned pointer is owned by m_ports and is invalid
// once that port is erased.
CVSPDataBasic* CStorePorts::Find(const QString& name) const {
    for (const auto& port : m_ports)
        if (port_name::Same(port->PortName, name.toStdString()))
            return port.get();
    return nullptr;
}

bypass_pairs::FindPort CStorePorts::Finder() const {
    // Captures `this`, so the finder must not be used after this object is gone.
    return [this](const std::string& name) { return Find(QString::fromStdString(name)); };
}

// Stops at the first unknown name, so a reply names only one missing port.
QJsonObject CStorePorts::Missing(const QStringList& names) const {
    for (const QString& name : names)
        if (Find(name) == nullptr)
            return Refusal("no_such_port", name.toStdString(), "There is no such virtual port.");
    return {};
}

void CStorePorts::Save(const std::vector<CVSPDataBasic*>& ports) {
    for (const CVSPDataBasic* port : ports)
        m_store.SavePort(*port);
}

QJsonObject CStorePorts::List() {
    QJsonArray ports;
    for (const auto& port : m_ports)
        ports.append(port_json::Settings(*port));
    return Success({{"ports", ports}});
}

// The rules are checked against every stored port. The host is looked up only when this request
// sets "host" on a port with a peer, and the answer's address is written into PeerIp; that is why
// `port` is not const.
QJsonObject CStorePorts::Check(CVSPDataBasic& port, const QJsonObject& settings) const {
    port_rules::ListedPorts listed;
    for (const auto& other : m_ports)
        listed.push_back(other.get());
    if (const auto broken = port_rules::FirstBrokenRule(port, listed))
        return Refusal("refused", port.PortName, EnglishText(*broken));
    if (port.HasPeer() && settings.contains("host")) {
        const LookupAnswer answer = PeerAnswer(port);
        if (answer.error != 0)
            return Refusal("refused",
                           EnglishText(port_rules::UnknownHostRefusal(port.PortName, answer.error)));
        port.PeerIp = Ipv4AddressOf(answer.address);
    }
    return {};
}

void CStorePorts::KnowPeer(const std::string& host, const LookupAnswer& answer) {
    // Keyed by host name; a later answer for the same host replaces the earlier one.
    m_knownPeers[host] = answer;
}

LookupAnswer CStorePorts::PeerAnswer(const CVSPDataBasic& port) const {
    // A host already known from `apply` is not looked up again; any other host gets a single
    // lookup of its own.
    if (const auto known = m_knownPeers.find(port.PeerName); known != m_knownPeers.end())
        return known->second;
    return LookUpEachNow({PeerQuery(port)}).front();
}

QJsonObject CStorePorts::Add(const QJsonObject& settings) {
    auto port = std::make_unique<CVSPDataBasic>();
    // Apply is given true for a new port; any refusal it gives is passed on unchanged.
    const port_json::Refusal refusal = port_json::Apply(settings, true, *port);
    if (refusal.IsRefused())
        return Refusal(refusal.code.c_str(), refusal.message);
    if (!settings.contains("name")) {
        std::vector<std::string> stored;
        for (const auto& other : m_ports)
            stored.push_back(other->PortName);
        // Without a name, the lowest name that is neither a system serial port nor a stored port
        // is taken. An empty result means none is left.
        CFreeNameTable freeNames(m_names.SystemSerialPorts(), stored);
        port->PortName = freeNames.LowestFreeName();
        if (port->PortName.empty())
            return Refusal("refused", EnglishText(MessageId::NoFreePortName));
    } else {
        const std::vector<std::string> system = m_names.SystemSerialPorts();
        const bool systemPort = std::any_of(system.begin(), system.end(), [&](const std::string& name) {
            return port_name::Same(name, port->PortName);
        });
        // A given name is refused if a system serial port already has it, and otherwise checked by
        // NewNameRefusal against the stored ports.
        if (systemPort)
            return Refusal("refused", port->PortName, EnglishText(MessageId::DuplicatedPortName));
        port_rules::ListedPorts listed;
        for (const auto& other : m_ports)
            listed.push_back(other.get());
        if (const UserMessage refusal = port_rules::NewNameRefusal(port->PortName, listed); !refusal.Empty())
            return Refusal("refused", port->PortName, EnglishText(refusal));
    }
    if (QJsonObject refused = Check(*port, settings); !refused.isEmpty())
        return refused;
    // Saved to the store only after all checks pass, then kept in m_ports so later requests on
    // this object see it.
    m_store.SavePort(*port);
    const QString name = QString::fromStdString(port->PortName);
    m_ports.push_back(std::move(port));
    return Success({{"name", name}});
}

QJsonObject CStorePorts::Set(const QString& name, const QJsonObject& settings) {
    if (QJsonObject missing = Missing({name}); !missing.isEmpty())
        return missing;
    // Find cannot be null here, since Missing has just checked the name.
    CVSPDataBasic* stored = Find(name);
    // The settings are applied to a copy, so a refused Set leaves the stored port and the store
    // unchanged. They are copied back only after Check passes.
    CVSPDataBasic port;
    port.CopyConfiguration(*stored);
    const port_json::Refusal refusal = port_json::Apply(settings, false, port);
    if (refusal.IsRefused())
        return Refusal(refusal.code.c_str(), stored->PortName, refusal.message);
    if (QJsonObject refused = Check(port, settings); !refused.isEmpty())
        return refused;
    stored->CopyConfiguration(port);
    m_store.SavePort(*stored);
    return Success();
}

QJsonObject CStorePorts::Delete(const QStringList& names) {
    // All names are checked before any is deleted, so one unknown name deletes nothing. An empty
    // list deletes nothing and succeeds.
    if (QJsonObject missing = Missing(names); !missing.isEmpty())
        return missing;
    for (const QString& name : names) {
        CVSPDataBasic* port = Find(name);
        // A name given twice finds nothing the second time, because the first pass has already
        // erased the port.
        if (port == nullptr)
            continue;
        // Release's first entry is dropped and only the rest are saved, because the port's own key
        // is removed right after.
        std::vector<CVSPDataBasic*> changed = bypass_pairs::Release(*port, Finder());
        changed.erase(changed.begin());
        Save(changed);
        m_store.DeletePortKey(port->PortName);
        // Erased last, after its key is gone; `port` dangles from here on.
        std::erase_if(m_ports, [port](const auto& candidate) { return candidate.get() == port; });
    }
    return Success();
}

// On an empty store the list is empty and Delete succeeds with nothing done.
QJsonObject CStorePorts::DeleteAll() {
    QStringList names;
    for (const auto& port : m_ports)
        names.append(QString::fromStdString(port->PortName));
    return Delete(names);
}

QJsonObject CStorePorts::Bypass(const QString& first, const QString& second) {
    if (QJsonObject missing = Missing({first, second}); !missing.isEmpty())
        return missing;
    CVSPDataBasic* a = Find(first);
    CVSPDataBasic* b = Find(second);
    // Two names that find the same port, which depends on port_name::Same, are refused, not
    // joined.
    if (a == b)
        return Refusal("refused", a->PortName, "A port cannot be paired with itself.");
    // Every port Join reports as changed is saved.
    Save(bypass_pairs::Join(*a, *b, Finder()));
    return Success();
}

QJsonObject CStorePorts::BypassClear(const QString& name) {
    if (QJsonObject missing = Missing({name}); !missing.isEmpty())
        return missing;
    Save(bypass_pairs::Release(*Find(name), Finder()));
    return Success();
}

QJsonObject CStorePorts::Switch(const QStringList& names, const std::function<void(CVSPDataBasic&)>& change) {
    // All names are checked first, so an unknown name switches none. Each port is saved right
    // after its change.
    if (QJsonObject missing = Missing(names); !missing.isEmpty())
        return missing;
    for (const QString& name : names) {
        CVSPDataBasic* port = Find(name);
        change(*port);
        m_store.SavePort(*port);
    }
    return Success();
}

QJsonObject CStorePorts::Log(const QStringList& names, bool on) {
    // The switch turns both LogData and LogSystem on or off together.
    return Switch(names, [on](CVSPDataBasic& port) { port.LogData = port.LogSystem = on ? 1 : 0; });
}

QJsonObject CStorePorts::BaudEmulation(const QStringList& names, bool on) {
    return Switch(names, [on](CVSPDataBasic& port) { port.StrictBaudrate = on ? 1 : 0; });
}

QJsonObject CStorePorts::Enabled(const QStringList& names, bool on) {
    // AutoStart is the stored start switch that `enable` and `disable` set.
    return Switch(names, [on](CVSPDataBasic& port) { port.AutoStart = on; });
}
