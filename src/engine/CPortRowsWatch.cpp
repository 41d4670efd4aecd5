// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortRowsWatch.h"

#include "CPortListModel.h"

namespace {

// Calls `each` with the port id of every row from `first` to `last`, both ends included, as Qt's
// row signals give them; first 2 and last 4 give rows 2, 3 and 4.
template <typename Each> void EachPort(const CPortListModel& rows, int first, int last, Each each) {
    for (int row = first; row <= last; ++row)
        each(rows.VspIdAt(row));
}

} // namespace

CPortRowsWatch::CPortRowsWatch(CPortListModel& rows) {
    connect(&rows, &QAbstractItemModel::rowsInserted, this,
            [this, &rows](const QModelIndex&, int first, int last) {
                EachPort(rows, first, last, [this](int vspId) { OnPortListed(vspId); });
            });
    // This signal comes before the rows go, so VspIdAt can still read each of them.
    connect(&rows, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, &rows](const QModelIndex&, int first, int last) {
                EachPort(rows, first, last, [this](int vspId) { OnPortUnlisted(vspId); });
            });
    // dataChanged spans a top-left and a bottom-right index; only their rows are used, so each row
    // in the range is reported once, whatever columns changed.
    connect(&rows, &QAbstractItemModel::dataChanged, this,
            [this, &rows](const QModelIndex& from, const QModelIndex& to) {
                EachPort(rows, from.row(), to.row(), [this](int vspId) { OnPortChanged(vspId); });
            });
}
