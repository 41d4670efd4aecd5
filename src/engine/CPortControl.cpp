// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortControl.h"

#include "CPortEngine.h"
#include "CPortListModel.h"

// The name comes from the row's text in the port column of the model, not from a port record, so
// it also works for rows an attached instance supplies.
std::vector<std::string> CPortControl::CheckedPortNames() {
    std::vector<std::string> names;
    CPortListModel& rows = Rows();
    for (int row = 0; row < rows.RowCount(); ++row)
        if (rows.IsChecked(row))
            names.push_back(rows.index(row, CPortListModel::PortColumn).data().toString().toStdString());
    return names;
}

CommandResult CPortControl::ValidatePort(const PortSettings& settings) {
    // The pointers pushed into listed point into this local copy, so ports must stay alive and
    // unchanged until CheckRules returns.
    const std::vector<PortSettings> ports = PortSettingsList();
    port_rules::ListedPorts listed;
    for (const PortSettings& port : ports)
        listed.push_back(&port);
    return CPortEngine::CheckRules(settings, listed);
}
