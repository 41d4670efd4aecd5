// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StagedPorts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// What `tolvex apply` does to make the ports match a script: per port, added, changed (only the settings
// that differ), deleted, or left as it is.
namespace apply_plan {

struct Step {
    enum class Kind { Added, Changed, Deleted, Unchanged };
    Kind kind = Kind::Unchanged;
    QString name;
    // Added: the whole settings object; Changed: the settings that differ. Without the bypass partner,
    // which has commands of its own.
    QJsonObject settings;
    // The settings that differ, by their key of the settings object ("host", "bypass_partner").
    QStringList changed;
    bool restartsLink = false;
    bool partnerChanges = false;
    QString partner; // the partner the file names, empty for none
};

using Plan = std::vector<Step>;

// `current` is the ports as the list command gives them; `wanted` the script's, in file order. With
// `prune` a port the script does not name is deleted, else it is left as it is. Current ports come first,
// in their order, then the added ones.
Plan Make(const QJsonArray& current, const StagedPorts& wanted, bool prune);

// One line of the plan: "COM5: changed (host, host_port; the link restarts)".
std::string LineOf(const Step& step);

// The first rule a port added or changed would break among the ports as the plan leaves them, as
// "COM5: text"; empty when the plan breaks none.
std::string FirstBrokenRule(const Plan& plan, const QJsonArray& current, const StagedPorts& wanted);

// Whether the plan changes anything.
bool ChangesAnything(const Plan& plan);

} // namespace apply_plan
