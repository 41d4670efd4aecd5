// SPDX-License-Identifier: GPL-3.0-or-later
#include "InertKeys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace {

class CEnterEscapeFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Only key presses are examined; every other event gets QObject's default handling. Enter,
    // Return and Escape are accepted, and returning true stops them from reaching the widget. Any
    // other key returns false, so it is delivered as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();
            return true;
        default:
            return false;
        }
    }
};

} // namespace

void MakeEnterAndEscapeInert(QWidget& widget) {
    // The filter is parented to the widget, so Qt deletes it along with the widget.
    widget.installEventFilter(new CEnterEscapeFilter(&widget));
}
