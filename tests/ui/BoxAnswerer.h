// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <vector>

// Answers the message boxes the code under test runs modally: records each box's text and icon, then
// presses Yes (or No, when told) on questions and OK on the rest.
class BoxAnswerer {
public:
    struct Box {
        QString text;
        QMessageBox::Icon icon;
        QString okText; // the label of the button pressed
    };

    explicit BoxAnswerer(bool answerYes = true) : m_answerYes(answerYes) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { AnswerOpenBox(); });
        m_timer.start();
    }

    void SetAnswerYes(bool yes) { m_answerYes = yes; }
    const std::vector<Box>& Boxes() const { return m_boxes; }
    QString LastText() const { return m_boxes.empty() ? QString() : m_boxes.back().text; }

private:
    void AnswerOpenBox() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        QAbstractButton* button = box->button(QMessageBox::Yes)
                                      ? box->button(m_answerYes ? QMessageBox::Yes : QMessageBox::No)
                                      : box->button(QMessageBox::Ok);
        m_boxes.push_back({box->text(), box->icon(), button ? button->text() : QString()});
        if (button)
            button->click();
        else
            box->reject();
    }

    bool m_answerYes;
    QTimer m_timer;
    std::vector<Box> m_boxes;
};
