// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortListView.h"

#include "CPortListModel.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>

namespace {

// Starting widths in pixels, one per column in column order. FitColumns only ever widens them.
constexpr int ColumnWidths[PortRowView::ColumnCount] = {100, 160, 160, 120, 100};

} // namespace

CPortListView::CPortListView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing starts with a click on an already selected cell or with the edit key. The model's
    // flags decide which cells can be edited at all.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setShowGrid(true);
    setSortingEnabled(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setIconSize(QSize(16, 16));
    verticalHeader()->hide();
    // The row height follows the font plus 8 pixels of room. For example, a font height of 16
    // gives rows 24 pixels high.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    // The last column takes the room a wider window gives; a double-click on a header's edge fits its
    // column to its texts.
    horizontalHeader()->setStretchLastSection(true);
    // A click or double-click reports the port of the clicked row, whichever cell was hit.
    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { emit PortChosen(VspIdOfRow(index.row())); });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit PortDoubleClicked(VspIdOfRow(index.row())); });
}

void CPortListView::setModel(QAbstractItemModel* model) {
    // Connections from the old model to this view are dropped, so its changes no longer schedule
    // fits here.
    if (QAbstractItemModel* old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QTableView::setModel(model);
    // Each model starts out from the fixed widths.
    for (int column = 0; column < PortRowView::ColumnCount; ++column)
        setColumnWidth(column, ColumnWidths[column]);
    if (!model)
        return;
    // The connection goes to the selection model of the newly set model. When the selected row
    // disappears, it reports 0.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit HighlightedPortChanged(SelectedVspId()); });
    connect(model, &QAbstractItemModel::dataChanged, this, &CPortListView::ScheduleFit);
    connect(model, &QAbstractItemModel::rowsInserted, this, &CPortListView::ScheduleFit);
    connect(model, &QAbstractItemModel::layoutChanged, this, &CPortListView::ScheduleFit);
}

void CPortListView::ScheduleFit() {
    // A fit that is already queued covers this change too.
    if (m_fitPending)
        return;
    // Rows change in bursts; one look after the burst is enough.
    m_fitPending = true;
    // A zero-delay timer fires once control is back in the event loop, so a burst of signals leads
    // to one fit. The flag is cleared before fitting, so later changes queue a fresh fit.
    QTimer::singleShot(0, this, [this] {
        m_fitPending = false;
        FitColumns();
    });
}

void CPortListView::FitColumns() {
    // A column the user fitted or narrowed stays so until its texts need more.
    for (int column = 0; column < PortRowView::ColumnCount; ++column) {
        const int wanted = sizeHintForColumn(column);
        // Columns only grow: a wanted width below the current one leaves the column as it is.
        if (wanted > columnWidth(column))
            setColumnWidth(column, wanted);
    }
}

int CPortListView::VspIdOfRow(int row) const {
    // 0 stands for no port, which is returned when there is no model or the row is outside it.
    if (!model() || row < 0 || row >= model()->rowCount())
        return 0;
    return model()->index(row, 0).data(CPortListModel::VspIdRole).toInt();
}

int CPortListView::SelectedVspId() const {
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? 0 : VspIdOfRow(rows.first().row());
}

void CPortListView::SelectPort(int vspId) {
    // Nothing changes when no row holds the id.
    for (int row = 0; model() && row < model()->rowCount(); ++row) {
        if (VspIdOfRow(row) == vspId) {
            setCurrentIndex(model()->index(row, 0));
            selectRow(row);
            return;
        }
    }
}

void CPortListView::keyPressEvent(QKeyEvent* event) {
    // Escape outside an edit belongs to the window (it starts the exit procedure).
    if (event->key() == Qt::Key_Escape && !IsEditing()) {
        // An ignored key event goes on to the parent widget.
        event->ignore();
        return;
    }
    // The row is noted before the base class moves it, so a real step can be told from a key that
    // left the row in place. For example, Up on the top row emits nothing.
    const int before = currentIndex().row();
    QTableView::keyPressEvent(event);
    const bool step = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    if (step && !IsEditing() && currentIndex().row() != before && currentIndex().isValid())
        emit PortChosen(VspIdOfRow(currentIndex().row()));
}

void CPortListView::contextMenuEvent(QContextMenuEvent* event) {
    // No menu is asked for unless a row is selected.
    if (SelectedVspId() == 0)
        return;
    QPoint position = event->globalPos();
    // Opened from the keyboard, the menu appears at the lower-left corner of the current cell
    // rather than at the mouse position.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect cell = visualRect(currentIndex());
        position = viewport()->mapToGlobal(cell.bottomLeft());
    }
    emit PopupRequested(position);
}
