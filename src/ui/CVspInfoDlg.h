// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QTimer>

#include <array>

class QLabel;
class QTabWidget;
class CPortControl;
class CTrafficPage;

// The byte counters and buffer use of one port, refreshed every second while shown, and on a page of its
// own the port's traffic as it passes (when the window's own engine runs the port). It keeps only the port's
// id and looks the port up at each refresh; when the port is deleted the dialog hides.
class CVspInfoDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int RefreshMs = 1000;

    CVspInfoDlg(CPortControl& control, QWidget* mainWindow);

    // Takes the port; refreshes at once when shown, else is centred over the main window, shown and
    // refreshed.
    void ShowPort(int vspId);
    // Reads the port's values and shows them; hides when the port is gone.
    void Refresh();
    // Zeroes the port's four counters, in the dialog and in the port itself.
    void Initialize();

    int ShownVspId() const { return m_vspId; }
    int RefreshCount() const { return m_refreshCount; }
    // The four counters as shown, and the buffer-usage line.
    QString CounterText(int counter) const;
    QString BufferUsageText() const;
    QTabWidget& Pages() const { return *m_pages; }
    // None in a window attached to a running Tolvex.
    CTrafficPage& TrafficPage() const { return *m_traffic; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ForgetRemovedPort(int firstRow, int lastRow);

    CPortControl& m_control;
    int m_vspId = 0;
    int m_refreshCount = 0;
    std::array<QLabel*, 4> m_counters{};
    QLabel* m_bufferUsage;
    QTabWidget* m_pages;
    CTrafficPage* m_traffic = nullptr;
    QTimer m_refreshTimer;
};
