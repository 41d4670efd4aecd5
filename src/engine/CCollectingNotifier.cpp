// SPDX-License-Identifier: GPL-3.0-or-later
#include "CCollectingNotifier.h"

#include "CVSPLog.h"

void CCollectingNotifier::TellIn(CVSPLog& programLog) const {
    for (std::size_t index = 0; index < messages.size(); ++index) {
        const std::string text = EnglishText(messages[index]);
        programLog.WriteSystemText("%s\r\n", text.c_str());
        // Tell pushes to both vectors together, so the same index pairs each message with its own
        // priority.
        TellOnConsole(text, m_priorities[index]);
    }
}
