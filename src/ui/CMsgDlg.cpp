// SPDX-License-Identifier: GPL-3.0-or-later
#include "CMsgDlg.h"

#include "CTextProgressCtrl.h"
#include "InertKeys.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

// Frameless and modeless: the window has no caption, and the main window stays usable behind it.
// The progress bar starts hidden until SetProgress shows it.
CMsgDlg::CMsgDlg(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::FramelessWindowHint), m_text(new QLabel),
      m_progress(new CTextProgressCtrl) {
    setModal(false);
    // Without a caption the window needs an edge of its own to stand out from the window under it.
    auto* frame = new QFrame;
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(2);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(440);
    m_progress->hide();
    auto* content = new QVBoxLayout(frame);
    content->setContentsMargins(18, 18, 18, 18);
    content->setSpacing(12);
    content->addWidget(m_text);
    content->addWidget(m_progress);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    MakeEnterAndEscapeInert(*this);
}

void CMsgDlg::ShowText(const QString& text) {
    m_text->setText(text);
    setAccessibleName(text);
    m_progress->setAccessibleName(text);
    // The size is fitted to the new text before centring, so the centring uses the new width and
    // height.
    adjustSize();
    CentreOverMainWindow();
    show();
    // Brings the window to the front when it was already showing under another one.
    raise();
}

void CMsgDlg::SetProgress(int steps) {
    m_progress->SetSteps(steps);
    m_progress->show();
}

void CMsgDlg::HideProgress() {
    m_progress->hide();
}

void CMsgDlg::Step() {
    m_progress->Step();
}

void CMsgDlg::HideDialog() {
    // The text is emptied before hiding, so Text() reads empty while the window is hidden.
    m_text->clear();
    hide();
}

void CMsgDlg::CentreOverMainWindow() {
    QWidget* owner = parentWidget();
    // Without a parent widget the window stays where it is.
    if (!owner)
        return;
    const QRect area = owner->frameGeometry();
    // Example: a main window frame at (100,100) sized 800×600 has its centre at (499,399), so a
    // 480×200 window moves to (259,299).
    move(area.center() - QPoint(width() / 2, height() / 2));
}

QString CMsgDlg::Text() const {
    return m_text->text();
}
