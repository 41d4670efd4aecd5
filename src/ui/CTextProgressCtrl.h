// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProgressBar>

// A progress bar that counts steps of its own and draws the whole percent of them, navy on white with the
// text in the opposite colour, so that 1 of 3 steps reads 33%.
class CTextProgressCtrl : public QProgressBar {
    Q_OBJECT
public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    // Counter to 0 over `steps` steps, drawn at once.
    void SetSteps(int steps);
    // One more step, drawn at once.
    void Step();
    int Counter() const { return m_counter; }
    int Percent() const { return Percent(m_counter, maximum()); }

    // The whole part of counter / upper * 100 in single precision; 0 for an empty range.
    static int Percent(int counter, int upper);

    QString text() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_counter = 0;
};
