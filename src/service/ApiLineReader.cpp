// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApiLineReader.h"

#include <cstring>
#include <utility>

// Bytes after the last '\n' stay in m_partial and begin the first line of the next call, so a line
// split over several reads comes out whole.
std::vector<QByteArray> ApiLineReader::Add(const char* bytes, std::size_t length, bool& tooLong) {
    std::vector<QByteArray> lines;
    tooLong = false;
    const char* const end = bytes + length;
    while (bytes < end) {
        const char* newline =
            static_cast<const char*>(std::memchr(bytes, '\n', static_cast<std::size_t>(end - bytes)));
        const char* pieceEnd = newline ? newline : end;
        // The limit is checked before any '\r' is dropped. For example, 65,530 bytes kept plus 10
        // new bytes exceeds 65,536, so the partial line is thrown away; lines completed earlier in
        // this call are still returned.
        if (static_cast<std::size_t>(m_partial.size()) + static_cast<std::size_t>(pieceEnd - bytes) >
            MaxLineBytes) {
            m_partial.clear();
            tooLong = true;
            return lines;
        }
        m_partial.append(bytes, pieceEnd - bytes);
        if (!newline)
            break;
        if (m_partial.endsWith('\r'))
            m_partial.chop(1);
        lines.push_back(std::exchange(m_partial, {}));
        bytes = newline + 1;
    }
    return lines;
}
