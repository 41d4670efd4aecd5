// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortRowsWatch.h"

#include "CPortListModel.h"

CPortRowsWatch::CPortRowsWatch(CPortListModel& rows) {
    connect(&rows, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { OnRowsInserted(first, last); });
    connect(&rows, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { OnRowsRemoved(first, last); });
    connect(&rows, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) { OnRowsChanged(from.row(), to.row()); });
}
