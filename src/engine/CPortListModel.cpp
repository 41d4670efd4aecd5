// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortListModel.h"

#include <algorithm>

// Gives an index only for a top-level cell inside the current rows and the five columns, so a
// child index or an out-of-range cell comes back invalid and the list stays flat.
QModelIndex CPortListModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= RowCount() || column < 0 || column >= PortRowView::ColumnCount)
        return {};
    return createIndex(row, column);
}

QModelIndex CPortListModel::parent(const QModelIndex&) const {
    return {};
}

int CPortListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RowCount();
}

int CPortListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : PortRowView::ColumnCount;
}

QVariant CPortListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= RowCount())
        return {};
    // The row is bounds-checked above; the column is taken as it comes from index(), which has
    // already kept it below ColumnCount.
    const Row& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return row.view.texts[index.column()];
    case Qt::CheckStateRole:
        if (index.column() == PortColumn)
            return row.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case VspIdRole:
        return row.vspId;
    case ImageRole:
        // Only columns 0 and 2 carry images; every other column has none, so a view draws nothing
        // there.
        if (index.column() == PortColumn)
            return row.view.portImage;
        if (index.column() == LinkColumn)
            return row.view.linkImage;
        return {};
    case LinkLabelRole:
        // The LinkLabel enum travels as a plain int, so a delegate must cast it back.
        return index.column() == LinkColumn ? QVariant(static_cast<int>(row.view.linkLabel)) : QVariant();
    case LinkDetailRole:
        return index.column() == LinkColumn ? QVariant(row.view.linkDetail) : QVariant();
    default:
        return {};
    }
}

// Only the column-0 check box is editable; any other role or column is refused, leaving the other
// texts read-only from a view.
bool CPortListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= RowCount() || role != Qt::CheckStateRole ||
        index.column() != PortColumn)
        return false;
    // Returns true even when the state is unchanged, because SetChecked skips the signal in that
    // case.
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags CPortListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == PortColumn)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant CPortListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The headers are in the order of the Column enum, so section n names column n.
    static const char* const headers[PortRowView::ColumnCount] = {"Virtual Port", "Virtual Port Setup",
                                                                  "Network State", "Comment", "Program"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= PortRowView::ColumnCount)
        return {};
    return QString::fromLatin1(headers[section]);
}

void CPortListModel::AppendRow(int vspId, const QString& portName, const QString& comment, bool bypass) {
    Row row;
    row.vspId = vspId;
    row.view.texts[PortColumn] = portName;
    row.view.texts[CommentColumn] = comment;
    row.view.portImage = bypass ? 4 : 0;
    // Both bounds equal the old row count, which is the index the appended row takes.
    beginInsertRows({}, RowCount(), RowCount());
    m_rows.push_back(std::move(row));
    // m_idsInOrder grows in step with m_rows, so the two vectors stay the same length and order.
    m_idsInOrder.push_back(vspId);
    endInsertRows();
}

void CPortListModel::RemoveRowOf(int vspId) {
    const int row = RowOf(vspId);
    // An id without a row is ignored, so removing the same port twice does no harm.
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    m_idsInOrder.erase(m_idsInOrder.begin() + row);
    endRemoveRows();
}

void CPortListModel::SetRowView(int vspId, const PortRowView& view) {
    const int row = RowOf(vspId);
    if (row < 0)
        return;
    m_rows[row].view = view;
    // The whole row is reported as changed, since any of its five texts or images may differ.
    emit dataChanged(index(row, 0), index(row, PortRowView::ColumnCount - 1));
}

int CPortListModel::RowOf(int vspId) const {
    // A linear search, so each lookup costs time in proportion to the number of rows.
    const auto found = std::find(m_idsInOrder.begin(), m_idsInOrder.end(), vspId);
    return found == m_idsInOrder.end() ? -1 : static_cast<int>(found - m_idsInOrder.begin());
}

// The row must be in range; a repeated value emits nothing.
void CPortListModel::SetChecked(int row, bool checked) {
    if (m_rows[row].checked == checked)
        return;
    m_rows[row].checked = checked;
    const QModelIndex cell = index(row, PortColumn);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

int CPortListModel::CheckedCount() const {
    return static_cast<int>(
        std::count_if(m_rows.begin(), m_rows.end(), [](const Row& r) { return r.checked; }));
}

// Length decides first: "COM2" (4) sorts before "COM10" (5); "COM3" and "COM4" have equal length
// and compare by character code.
bool CPortListModel::PortNameLess(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

void CPortListModel::SortByPortName() {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The ids behind the views' persistent indexes are read before sorting so that each index can
    // follow its port to the port's new row.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> oldIds;
    for (const QModelIndex& cell : before)
        oldIds.push_back(m_rows[cell.row()].vspId);
    // The stable sort keeps rows with equal names in their previous order.
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const Row& a, const Row& b) {
        return PortNameLess(a.view.texts[PortColumn], b.view.texts[PortColumn]);
    });
    // This must run before the RowOf calls below, which search m_idsInOrder and would otherwise
    // find the old rows.
    RefreshIdsInOrder();
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i)
        after.push_back(index(RowOf(oldIds[i]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CPortListModel::RefreshIdsInOrder() {
    m_idsInOrder.clear();
    for (const Row& row : m_rows)
        m_idsInOrder.push_back(row.vspId);
}
