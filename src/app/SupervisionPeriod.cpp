// SPDX-License-Identifier: GPL-3.0-or-later
#include "SupervisionPeriod.h"

#include "CPortEngine.h"
#include "ConsoleLine.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// The variable read from the environment, and the inclusive bounds of the period it may ask for.
constexpr const char* PeriodVariable = "TOLVEX_SUPERVISION_MS";
constexpr int ShortestPeriodMs = 100;
constexpr int LongestPeriodMs = 60000;

} // namespace

int ConfiguredSupervisionPeriodMs() {
    const char* value = std::getenv(PeriodVariable);
    if (!value)
        return CPortEngine::SupervisionPeriodMs;
    const char* end = value + std::strlen(value);
    int periodMs = 0;
    // from_chars takes no leading '+' or spaces, and stop must reach the end, so "250ms" stops at
    // 'm' and is refused; a number beyond int's range gives an error code and is refused too.
    const auto [stop, error] = std::from_chars(value, end, periodMs);
    if (error == std::errc() && stop == end && periodMs >= ShortestPeriodMs && periodMs <= LongestPeriodMs)
        return periodMs;
    // Any set value that fails a check warns once per call and falls back to the engine's period.
    TellOnConsole(std::string(PeriodVariable) + " must be a whole number of milliseconds from " +
                      std::to_string(ShortestPeriodMs) + " to " + std::to_string(LongestPeriodMs) +
                      "; it is ignored.",
                  ConsolePriority::Warning);
    return CPortEngine::SupervisionPeriodMs;
}
