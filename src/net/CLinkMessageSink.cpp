#include "CLinkMessageSink.h"

#include <QMetaObject>

void CLinkMessageSink::PostLinkMessage(int message, int vspId, long lParam) {
    QMetaObject::invokeMethod(
        &m_postContext, [this, message, vspId, lParam] { OnLinkMessage(message, vspId, lParam); },
        Qt::QueuedConnection);
}
