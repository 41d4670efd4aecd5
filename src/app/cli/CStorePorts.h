// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BypassPairs.h"
#include "CVSPDataBasic.h"
#include "LookupsNow.h"

#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CRegistryStore;
class CTakenPortNames;

// The port commands of the command line run on the store while no Tolvex runs: the same checks as a
// running Tolvex makes, and replies of the same form as its api.sock gives ({"ok": true, ...} or
// {"ok": false, "error": {"code", "message"}}), a refusal naming the port in front of its text.
class CStorePorts {
public:
    CStorePorts(CRegistryStore& store, const CTakenPortNames& names);
    ~CStorePorts();

    // {"ports": [settings, ...]} in the order of the port list.
    QJsonObject List();
    // A new port from a settings object; its "name" absent takes the lowest free name. {"name": ...}
    QJsonObject Add(const QJsonObject& settings);
    QJsonObject Set(const QString& name, const QJsonObject& settings);
    QJsonObject Delete(const QStringList& names);
    QJsonObject DeleteAll();
    QJsonObject Bypass(const QString& first, const QString& second);
    QJsonObject BypassClear(const QString& name);
    // Both log files, or baud-rate emulation, of the named ports on or off.
    QJsonObject Log(const QStringList& names, bool on);
    QJsonObject BaudEmulation(const QStringList& names, bool on);
    // The start switch of the named ports.
    QJsonObject Enabled(const QStringList& names, bool on);
    // What the resolver already said of a peer host: a port naming it takes this answer, not another
    // lookup (`apply` looks all its hosts up at once before it asks for any change).
    void KnowPeer(const std::string& host, const LookupAnswer& answer);

private:
    CVSPDataBasic* Find(const QString& name) const;
    bypass_pairs::FindPort Finder() const;
    // The reply refusing when a name is not a stored port; an empty object when all are.
    QJsonObject Missing(const QStringList& names) const;
    // The first rule the port breaks, as a refusal; an empty object when it breaks none.
    QJsonObject Check(CVSPDataBasic& port, const QJsonObject& settings) const;
    LookupAnswer PeerAnswer(const CVSPDataBasic& port) const;
    QJsonObject Switch(const QStringList& names, const std::function<void(CVSPDataBasic&)>& change);
    void Save(const std::vector<CVSPDataBasic*>& ports);

    CRegistryStore& m_store;
    const CTakenPortNames& m_names;
    std::vector<std::unique_ptr<CVSPDataBasic>> m_ports;
    std::map<std::string, LookupAnswer> m_knownPeers;
};
