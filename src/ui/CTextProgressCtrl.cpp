// SPDX-License-Identifier: GPL-3.0-or-later
#include "CTextProgressCtrl.h"

#include <QPainter>

namespace {

const QColor Navy(0, 0, 128);

} // namespace

// Until SetSteps is called, the bar shows 0 of a one-step range.
CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 1);
    setValue(0);
    setTextVisible(true);
}

void CTextProgressCtrl::SetSteps(int steps) {
    m_counter = 0;
    setRange(0, steps);
    setValue(0);
    // repaint paints synchronously rather than queuing an update.
    repaint();
}

void CTextProgressCtrl::Step() {
    ++m_counter;
    // The shown value stops at the maximum, but the counter keeps counting, and Percent reads the
    // counter.
    setValue(std::min(m_counter, maximum()));
    repaint();
}

int CTextProgressCtrl::Percent(int counter, int upper) {
    if (upper <= 0)
        return 0;
    // The result is truncated, not rounded: 2 of 3 gives 66.66, which becomes 66.
    return static_cast<int>(static_cast<float>(counter) / static_cast<float>(upper) * 100.0f);
}

QString CTextProgressCtrl::text() const {
    return QStringLiteral("%1%").arg(Percent());
}

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect whole = rect();
    // Example: a 200-pixel bar at 33% fills 66 pixels. The clamp keeps the fill inside the bar if
    // the percent falls outside 0 to 100.
    const int filledWidth = std::clamp(whole.width() * Percent() / 100, 0, whole.width());
    const QRect filled(whole.left(), whole.top(), filledWidth, whole.height());
    const QRect empty(whole.left() + filledWidth, whole.top(), whole.width() - filledWidth, whole.height());
    painter.fillRect(filled, Navy);
    painter.fillRect(empty, Qt::white);
    const QString label = text();
    // The text is drawn twice through two clips, white over the navy part and navy over the white
    // part, so a glyph crossing the edge changes colour partway across.
    painter.setClipRect(filled);
    painter.setPen(Qt::white);
    painter.drawText(whole, Qt::AlignCenter, label);
    painter.setClipRect(empty);
    painter.setPen(Navy);
    painter.drawText(whole, Qt::AlignCenter, label);
}
