// SPDX-License-Identifier: GPL-3.0-or-later
#include "CCollectingNotifier.h"

#include "CVSPLog.h"
#include "ConsoleLine.h"

void CCollectingNotifier::TellIn(CVSPLog& programLog) const {
    for (const std::string& message : messages) {
        programLog.WriteSystemText("%s\r\n", message.c_str());
        TellOnConsole(message);
    }
}
