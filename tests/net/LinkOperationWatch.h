// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaObject>
#include <QObject>

// Tells a test's sink whether a link's operation is still under way: the link tells its state by a direct
// call inside the operation, which is over once the event loop turns again.
class LinkOperationWatch {
public:
    void StateTold() {
        m_inside = true;
        QMetaObject::invokeMethod(
            &m_loop, [this] { m_inside = false; }, Qt::QueuedConnection);
    }
    bool Inside() const { return m_inside; }

private:
    bool m_inside = false;
    QObject m_loop;
};
