// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

class CVSPLog;

// The one way a port writes its data log: every call writes only while the port's LogData switch is 1,
// read at the moment of the call, so a port switched off mid-run stops tracing at once. Texts are not
// even formatted while the switch is off.
class CDataTrace {
public:
    CDataTrace(CVSPLog& log, const bool& logData) : m_log(log), m_logData(logData) {}

    bool On() const { return m_logData == 1; }
    void Text(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Raw(const void* data, std::size_t length);
    // Bytes that moved, in a direction of CVSPLog::DumpData.
    void Dump(const void* data, std::size_t length, int direction);
    // Bytes nobody could take.
    void Dropped(const void* data, std::size_t length);

private:
    CVSPLog& m_log;
    const bool& m_logData;
};
