// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The supervision period the environment asks for: TOLVEX_SUPERVISION_MS, a whole number of milliseconds
// from 100 to 60000, for a site that wants lost links back sooner (or later) than every five seconds, and
// for tests of the program that would otherwise wait whole periods. Unset, it is the engine's own period;
// any other value is said on stderr and the engine's own period is used.
int ConfiguredSupervisionPeriodMs();
