// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplyPlan.h"

#include "PortFields.h"
#include "PortJson.h"
#include "PortNameRules.h"
#include "PortRules.h"

#include <QJsonValue>

#include <algorithm>
#include <memory>

namespace apply_plan {

namespace {

// The settings key of the bypass partner; Step::settings never holds it, and the partner travels
// in Step::partner and partnerChanges.
constexpr const char* PartnerKey = "bypass_partner";

// Linear search by port_name::Same, so when the script names a port twice the first section is
// found; FirstBrokenRule reports that duplicate. Null when the script does not name the port.
const CVSPDataBasic* FindWanted(const StagedPorts& wanted, const QString& name) {
    for (const auto& port : wanted)
        if (port_name::Same(port->PortName, name.toStdString()))
            return port.get();
    return nullptr;
}

// Empty when bypass is off, whatever BypassPortName still holds, so a leftover partner name on a
// port without bypass never counts as a change.
QString PartnerOf(const PortSettings& port) {
    return port.Bypass ? QString::fromStdString(port.BypassPortName) : QString();
}

// The settings object of the script's port, without what the plan carries apart.
QJsonObject WantedSettings(const PortSettings& port) {
    QJsonObject settings = port_json::Settings(port);
    settings.remove(PartnerKey);
    return settings;
}

// Each key of the wanted settings is compared with the listed object by JSON value: listed host
// "a" against wanted host "b" puts host in both settings and changed. Keys only the listed object
// has are ignored, and "name" is skipped since it is the step's name.
Step ChangeOf(const QJsonObject& listed, const PortSettings& wanted) {
    Step step;
    step.name = listed.value("name").toString();
    const QJsonObject settings = WantedSettings(wanted);
    for (auto entry = settings.begin(); entry != settings.end(); ++entry) {
        if (entry.key() == QLatin1String("name") || listed.value(entry.key()) == entry.value())
            continue;
        step.settings.insert(entry.key(), entry.value());
        step.changed << entry.key();
    }
    // The listed object is read back into settings, so the partner and the link check compare the
    // same type on both sides.
    const PortSettings before = port_json::FromReply(listed);
    step.partner = PartnerOf(wanted);
    step.partnerChanges = PartnerOf(before) != step.partner;
    if (step.partnerChanges)
        step.changed << PartnerKey;
    // port_fields decides from the whole settings of both sides, so the flag can be set even when
    // changed holds no link key.
    step.restartsLink = port_fields::RestartsLink(before, wanted);
    step.kind = step.changed.isEmpty() ? Step::Kind::Unchanged : Step::Kind::Changed;
    return step;
}

} // namespace

// Two passes: the current ports in list order, each matched by name against the script, then every
// script port no current port matched, as Added. matched compares by pointer into wanted.
Plan Make(const QJsonArray& current, const StagedPorts& wanted, bool prune) {
    Plan plan;
    std::vector<const CVSPDataBasic*> matched;
    for (const QJsonValue& value : current) {
        const QJsonObject listed = value.toObject();
        const QString name = listed.value("name").toString();
        const CVSPDataBasic* port = FindWanted(wanted, name);
        if (port != nullptr) {
            plan.push_back(ChangeOf(listed, *port));
            matched.push_back(port);
        } else {
            Step step;
            step.name = name;
            // A listed port the script does not name is deleted only with prune; otherwise it is
            // Unchanged with empty settings.
            step.kind = prune ? Step::Kind::Deleted : Step::Kind::Unchanged;
            plan.push_back(step);
        }
    }
    for (const auto& port : wanted) {
        if (std::find(matched.begin(), matched.end(), port.get()) != matched.end())
            continue;
        Step step;
        step.kind = Step::Kind::Added;
        step.name = QString::fromStdString(port->PortName);
        step.settings = WantedSettings(*port);
        step.partner = PartnerOf(*port);
        // An added port has no partner before, so naming one is always a partner change.
        step.partnerChanges = !step.partner.isEmpty();
        plan.push_back(step);
    }
    return plan;
}

// port_name::Shown gives the name as displayed; a Changed step with changed {host, host_port} and
// restartsLink set gives "NAME: changed (host, host_port; the link restarts)".
std::string LineOf(const Step& step) {
    const std::string name = port_name::Shown(step.name.toStdString());
    switch (step.kind) {
    case Step::Kind::Added:
        return name + ": added";
    case Step::Kind::Deleted:
        return name + ": deleted";
    case Step::Kind::Unchanged:
        return name + ": unchanged";
    case Step::Kind::Changed:
        break;
    }
    return name + ": changed (" + step.changed.join(", ").toStdString() +
           (step.restartsLink ? "; the link restarts)" : "; the link stays)");
}

// The order of checks decides which fault is reported: duplicate names in the script first, then
// each Added or Changed step in plan order, a new name against the kept ports, then the port's own
// rules against every port the plan leaves.
std::string FirstBrokenRule(const Plan& plan, const QJsonArray& current, const StagedPorts& wanted) {
    // Each pair is compared once; the message names the later section's port.
    for (std::size_t index = 0; index < wanted.size(); ++index)
        for (std::size_t other = 0; other < index; ++other)
            if (port_name::Same(wanted[index]->PortName, wanted[other]->PortName))
                return port_name::Shown(wanted[index]->PortName) +
                       ": the script has two sections of the port.";
    // The ports as the plan leaves them: those kept, with the script's settings where it names them, then
    // the added ones.
    std::vector<std::unique_ptr<CVSPDataBasic>> kept;
    // kept owns fresh copies, so the rules see the script's settings for the ports it names
    // without changing wanted or the listed JSON.
    for (const QJsonValue& value : current) {
        const QJsonObject listed = value.toObject();
        const QString name = listed.value("name").toString();
        const bool deleted = std::any_of(plan.begin(), plan.end(), [&name](const Step& step) {
            return step.kind == Step::Kind::Deleted && step.name == name;
        });
        if (deleted)
            continue;
        const CVSPDataBasic* port = FindWanted(wanted, name);
        kept.push_back(std::make_unique<CVSPDataBasic>());
        kept.back()->CopyConfiguration(port != nullptr ? port->Settings() : port_json::FromReply(listed));
    }
    port_rules::ListedPorts keptPorts;
    for (const auto& port : kept)
        keptPorts.push_back(port.get());
    // keptPorts leaves the added ports out, so an added name is refused only for clashing with a
    // port that stays; after adds them for the rules that look at the whole result.
    port_rules::ListedPorts after = keptPorts;
    for (const Step& step : plan)
        if (step.kind == Step::Kind::Added)
            after.push_back(FindWanted(wanted, step.name));
    for (const Step& step : plan) {
        if (step.kind != Step::Kind::Added && step.kind != Step::Kind::Changed)
            continue;
        // Both Added and Changed steps were built from a script port of this name, so port is not
        // null here.
        const CVSPDataBasic* port = FindWanted(wanted, step.name);
        if (step.kind == Step::Kind::Added) {
            const UserMessage refusal = port_rules::NewNameRefusal(port->PortName, keptPorts);
            if (!refusal.Empty())
                return port_name::Shown(port->PortName) + ": " + EnglishText(refusal);
        }
        if (const auto broken = port_rules::FirstBrokenRule(*port, after))
            return port_name::Shown(port->PortName) + ": " + EnglishText(*broken);
    }
    return {};
}

// An empty plan, or one of only Unchanged steps, changes nothing.
bool ChangesAnything(const Plan& plan) {
    return std::any_of(plan.begin(), plan.end(),
                       [](const Step& step) { return step.kind != Step::Kind::Unchanged; });
}

} // namespace apply_plan
