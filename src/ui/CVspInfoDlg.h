// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QTimer>

#include <array>

class QLabel;
class CPortControl;

// The byte counters and buffer use of one port, refreshed every second while shown. It keeps only the
// port's id and looks the port up at each refresh; when the port is deleted the dialog hides.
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
    QTimer m_refreshTimer;
};
