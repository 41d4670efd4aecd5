// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTableView>

// The port list: one full row selected at a time, check boxes in the first column, grid lines, fixed column
// order, no sorting by header. A click or an Up/Down step reports the row's port; the comment cell of the
// selected row is edited in place with a click (or F2).
class CPortListView : public QTableView {
    Q_OBJECT
public:
    explicit CPortListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    // The VspId of the selected row; 0 when none is selected.
    int SelectedVspId() const;
    // True while a comment is being edited in place.
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
    // Selects the row of the port and makes it current.
    void SelectPort(int vspId);

signals:
    // A row was clicked, or became current with Up or Down.
    void PortChosen(int vspId);
    void PortDoubleClicked(int vspId);
    // The highlighted row shows another port, or none (0): by a click of either button, a step, or the
    // removal of its row.
    void HighlightedPortChanged(int vspId);
    // The popup menu is asked for at a point of the list, with a row selected.
    void PopupRequested(const QPoint& globalPosition);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int VspIdOfRow(int row) const;
    // Columns start at their set widths and grow when their texts need more room.
    void ScheduleFit();
    void FitColumns();

    bool m_fitPending = false;
};
