// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <cstddef>
#include <vector>

// Cuts the bytes a control-socket client sends into lines ('\n' ends one; a '\r' before it is dropped).
// A line longer than the limit, ended or not, makes the reader give up: the client is to be closed.
class ApiLineReader {
public:
    static constexpr std::size_t MaxLineBytes = 64 * 1024;

    // Adds the bytes and returns the lines they complete; false in `tooLong` once a line is too long (the
    // lines before it are still returned).
    std::vector<QByteArray> Add(const char* bytes, std::size_t length, bool& tooLong);

    // Whether bytes of an unfinished line wait for its end.
    bool HasPartialLine() const { return !m_partial.isEmpty(); }

private:
    QByteArray m_partial;
};
