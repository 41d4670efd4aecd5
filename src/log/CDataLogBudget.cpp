// SPDX-License-Identifier: GPL-3.0-or-later
#include "CDataLogBudget.h"

#include <algorithm>
#include <cstdio>
#include <sys/statvfs.h>

void CDataLogBudget::Refill() {
    const Clock::time_point now = Clock::now();
    // Tokens grow with the time since the last refill and stop at the burst: with the default
    // limits, 2 MiB left and half a second gone gives 2.5 MiB.
    const double seconds = std::chrono::duration<double>(now - m_refilled).count();
    m_refilled = now;
    m_available = std::min<double>(static_cast<double>(m_limits.burstBytes),
                                   m_available + seconds * static_cast<double>(m_limits.bytesPerSecond));
}

bool CDataLogBudget::Take(std::size_t bytes, int descriptor) {
    Refill();
    struct statvfs disk {};
    const bool roomOnDisk =
        ::fstatvfs(descriptor, &disk) != 0 ||
        static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize >= m_limits.freeFloorBytes + bytes;
    if (roomOnDisk && m_available >= static_cast<double>(bytes)) {
        m_available -= static_cast<double>(bytes);
        return true;
    }
    // A refused entry takes nothing from the budget, so a smaller entry right after may still
    // pass.
    ++m_leftOutEntries;
    m_leftOutBytes += bytes;
    return false;
}

std::string CDataLogBudget::TakeLeftOutNote() {
    if (m_leftOutEntries == 0)
        return {};
    char note[256];
    std::snprintf(
        note, sizeof note,
        "[Data log] %llu entries (%llu bytes) were left out: a data log writes at most %zu KiB a second "
        "(%zu KiB at once) and leaves %llu MiB of its disk free.\r\n",
        static_cast<unsigned long long>(m_leftOutEntries), static_cast<unsigned long long>(m_leftOutBytes),
        m_limits.bytesPerSecond / 1024, m_limits.burstBytes / 1024,
        static_cast<unsigned long long>(m_limits.freeFloorBytes / (1024 * 1024)));
    // The counts restart only once a note has been made from them.
    m_leftOutEntries = m_leftOutBytes = 0;
    return note;
}
