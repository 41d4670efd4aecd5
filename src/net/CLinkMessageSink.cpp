// SPDX-License-Identifier: GPL-3.0-or-later
#include "CLinkMessageSink.h"

#include <QMetaObject>

// All three arguments are captured by value, so nothing of the caller's is needed when the call
// runs.
void CLinkMessageSink::PostLinkMessage(LinkMessage message, int vspId, long lParam) {
    QMetaObject::invokeMethod(
        &m_postContext, [this, message, vspId, lParam] { OnLinkMessage(message, vspId, lParam); },
        Qt::QueuedConnection);
}
