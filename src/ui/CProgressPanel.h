// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class CTextProgressCtrl;

// The label and progress bar under the setup pages that show the start-up load.
class CProgressPanel : public QWidget {
    Q_OBJECT
public:
    explicit CProgressPanel(QWidget* parent = nullptr);

    // Shown with the label, the bar over `steps` steps from 0.
    void ShowProgress(const QString& label, int steps);
    void Step();

    QString Label() const;
    CTextProgressCtrl& ProgressBar() { return *m_progress; }

private:
    QLabel* m_label;
    CTextProgressCtrl* m_progress;
};
