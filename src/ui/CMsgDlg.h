// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLabel;
class CTextProgressCtrl;

// The modeless window without caption that tells what a job is doing, with a progress bar of its own. It
// has no buttons; Enter and Escape leave it as it is.
class CMsgDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMsgDlg(QWidget* mainWindow);

    // Centred over the main window, shown, with the text.
    void ShowText(const QString& text);
    // The bar shown over `steps` steps from 0.
    void SetProgress(int steps);
    void HideProgress();
    void Step();
    // Text emptied, then hidden.
    void HideDialog();
    // Centred again over the main window, when the window comes back from the tray.
    void CentreOverMainWindow();

    QString Text() const;
    CTextProgressCtrl& ProgressBar() { return *m_progress; }

private:
    QLabel* m_text;
    CTextProgressCtrl* m_progress;
};
