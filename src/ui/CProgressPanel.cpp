// SPDX-License-Identifier: GPL-3.0-or-later
#include "CProgressPanel.h"

#include "CTextProgressCtrl.h"

#include <QLabel>
#include <QVBoxLayout>

// Zero margins let the label and bar sit flush inside whatever layout holds the panel.
CProgressPanel::CProgressPanel(QWidget* parent)
    : QWidget(parent), m_label(new QLabel), m_progress(new CTextProgressCtrl) {
    m_label->setBuddy(m_progress);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    layout->addWidget(m_progress);
}

// The bar's accessible name follows the label, and SetSteps resets the bar's counter to 0 before
// the panel is shown.
void CProgressPanel::ShowProgress(const QString& label, int steps) {
    m_label->setText(label);
    m_progress->setAccessibleName(label);
    m_progress->SetSteps(steps);
    show();
}

void CProgressPanel::Step() {
    m_progress->Step();
}

QString CProgressPanel::Label() const {
    return m_label->text();
}
