// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>

namespace bench {

// 256 ports held by busy applications for `duration`: 64 are TLS client links whose peers are killed and
// started again every 2 to 5 seconds, the others plain links to echo peers that stay. Every application
// writes a sequence of counters at a steady pace and reads back what its peer echoes. Prints the drops each
// flapping port saw, the counters carried by the steady ports, the bytes they lost, added or reordered,
// and the program's memory at the start and the end; returns non-zero when the setup failed, a steady port
// did not carry its bytes back whole and in order, or a flapping port did not come back.
int PrintFlapFigures(const std::string& root, std::chrono::seconds duration);

} // namespace bench
