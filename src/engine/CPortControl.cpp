// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortControl.h"

#include "CPortListModel.h"

std::vector<std::string> CPortControl::CheckedPortNames() {
    std::vector<std::string> names;
    CPortListModel& rows = Rows();
    for (int row = 0; row < rows.RowCount(); ++row)
        if (rows.IsChecked(row))
            names.push_back(rows.index(row, CPortListModel::PortColumn).data().toString().toStdString());
    return names;
}
