// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace bench {

// `ports` ports (256 by default) polled the way a Modbus master polls its devices, the program against 256
// socat processes in rounds that take turns: light polling from the opening, saturated polling, then light
// polling again. Prints each round, the medians and the ratios; returns non-zero when a side could not be set
// up or a poll lost, added or changed a byte.
int PrintPollFigures(const std::string& root, int ports);

} // namespace bench
