// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// What a data log may still write. A port that moves bytes faster than anyone could read their hex dumps
// would otherwise write about four times its traffic to the disk until the disk is full: entries past the
// rate, or that would leave the log's file system with less than its floor free, are left out and counted,
// and the log says so once it may write again.
class CDataLogBudget {
public:
    struct Limits {
        // The long-run rate of log text, and how much of it may come at once.
        std::size_t bytesPerSecond = 1024 * 1024;
        std::size_t burstBytes = 16 * 1024 * 1024;
        // What the log leaves free on its file system.
        std::uint64_t freeFloorBytes = 512ULL * 1024 * 1024;
    };

    explicit CDataLogBudget(Limits limits) : m_limits(limits), m_available(limits.burstBytes) {}

    // Whether an entry of `bytes` may go to the open file `descriptor` now; one that may not is counted.
    bool Take(std::size_t bytes, int descriptor);
    // The note about entries left out since the last one, empty when none were; counting starts afresh.
    std::string TakeLeftOutNote();

private:
    using Clock = std::chrono::steady_clock;

    void Refill();

    Limits m_limits;
    double m_available;
    Clock::time_point m_refilled = Clock::now();
    std::uint64_t m_leftOutEntries = 0;
    std::uint64_t m_leftOutBytes = 0;
};
