// SPDX-License-Identifier: GPL-3.0-or-later
#include "CCollectingNotifier.h"

#include "CVSPLog.h"

void CCollectingNotifier::TellIn(CVSPLog& programLog) const {
    for (std::size_t index = 0; index < messages.size(); ++index) {
        programLog.WriteSystemText("%s\r\n", messages[index].c_str());
        TellOnConsole(messages[index], m_priorities[index]);
    }
}
