// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConsoleLine.h"

#include "JournalStream.h"

#include <cstdio>

void TellOnConsole(const std::string& text, ConsolePriority priority) {
    // Decided once, on the first call. With a journal, an error line reads "<3>text", since the
    // enum's values are the syslog numbers.
    static const bool journal = StandardErrorIsJournal();
    const std::string prefix = journal ? "<" + std::to_string(static_cast<int>(priority)) + ">" : "";
    std::string lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        // Skips the empty piece between "\r" and "\n" and any blank line. Each kept piece gets its
        // own prefix and newline.
        if (end > start)
            lines.append(prefix).append(text, start, end - start).push_back('\n');
        start = end + 1;
    }
    // One write, so that lines of two threads never interleave.
    std::fputs(lines.c_str(), stderr);
}
