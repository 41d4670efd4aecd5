#include "CPortListView.h"

#include "CPortListModel.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>

namespace {

constexpr int ColumnWidths[PortRowView::ColumnCount] = {100, 160, 160, 120, 100};

} // namespace

CPortListView::CPortListView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setShowGrid(true);
    setSortingEnabled(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setIconSize(QSize(16, 16));
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { emit PortChosen(VspIdOfRow(index.row())); });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit PortDoubleClicked(VspIdOfRow(index.row())); });
}

void CPortListView::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    for (int column = 0; column < PortRowView::ColumnCount; ++column)
        setColumnWidth(column, ColumnWidths[column]);
}

int CPortListView::VspIdOfRow(int row) const {
    if (!model() || row < 0 || row >= model()->rowCount())
        return 0;
    return model()->index(row, 0).data(CPortListModel::VspIdRole).toInt();
}

int CPortListView::SelectedVspId() const {
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? 0 : VspIdOfRow(rows.first().row());
}

void CPortListView::SelectPort(int vspId) {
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
    if (event->key() == Qt::Key_Escape && state() != QAbstractItemView::EditingState) {
        event->ignore();
        return;
    }
    const int before = currentIndex().row();
    QTableView::keyPressEvent(event);
    const bool step = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    if (step && state() != QAbstractItemView::EditingState && currentIndex().row() != before &&
        currentIndex().isValid())
        emit PortChosen(VspIdOfRow(currentIndex().row()));
}

void CPortListView::contextMenuEvent(QContextMenuEvent* event) {
    if (SelectedVspId() == 0)
        return;
    QPoint position = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect cell = visualRect(currentIndex());
        position = viewport()->mapToGlobal(cell.bottomLeft());
    }
    emit PopupRequested(position);
}
