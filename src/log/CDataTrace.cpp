// SPDX-License-Identifier: GPL-3.0-or-later
#include "CDataTrace.h"

#include "CVSPLog.h"

void CDataTrace::Text(const char* format, ...) {
    // The switch is read before va_start, so while it is off the arguments are never formatted.
    if (!On())
        return;
    va_list arguments;
    va_start(arguments, format);
    m_log.WriteDataTextV(format, arguments);
    va_end(arguments);
}

// Each call reads the switch afresh through the stored reference, so the owner's change applies to
// the very next call.
void CDataTrace::Raw(const void* data, std::size_t length) {
    if (On())
        m_log.WriteDataRaw(data, length);
}

void CDataTrace::Dump(const void* data, std::size_t length, int direction) {
    if (On())
        m_log.DumpData(data, length, direction);
}

void CDataTrace::Dropped(const void* data, std::size_t length) {
    if (On())
        m_log.DumpDropped(data, length);
}
