// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLinkEventSink.h"

#include <QMetaObject>

// The event is captured by value, so the caller's object may end once this returns.
void CLinkEventSink::PostLinkEvent(const LinkEvent& event) {
    QMetaObject::invokeMethod(
        &m_postContext, [this, event] { OnLinkEvent(event); }, Qt::QueuedConnection);
}
