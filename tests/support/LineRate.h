// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

// Any baud rate, set and read as an application does for rates termios has no name for (BOTHER).
bool SetAnyLineRate(int fd, int rate);
std::optional<int> LineRateOf(int fd);

// Bytes per second a line carried after its first batch, which a line that was idle may send at once.
double MeasuredRate(std::size_t count, std::size_t firstBatch, std::chrono::steady_clock::time_point first,
                    std::chrono::steady_clock::time_point last);
// A paced line's measured rate: never above the line's (5 % for the clock), and not far below it. A
// machine others load wakes the pacer late now and then; under three quarters of the line's rate is the
// pacing's own fault.
bool PacedToLineRate(double measured, double lineRate);
