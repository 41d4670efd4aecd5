// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpenFileLimit.h"

#include <sys/resource.h>

void RaiseOpenFileLimit() {
    rlimit limit{};
    // Nothing changes when the limits cannot be read or the soft limit already reaches the hard
    // one. A failing setrlimit is ignored.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}
