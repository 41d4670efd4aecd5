// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace bench {

// For each count of ports, that many ports polled the way a Modbus master polls its devices, the program
// against a bare epoll relay and (up to 1,024 ports) one socat process per port, in rounds that take turns:
// light polling from the opening, saturated polling, light polling again, then idle (raw, then with line
// editing). Prints each round, the medians, the memory and idle CPU and the ratios; returns non-zero when a
// side could not be set up or a poll lost, added or changed a byte.
int PrintPollFigures(const std::string& root, const std::vector<int>& portCounts);

} // namespace bench
