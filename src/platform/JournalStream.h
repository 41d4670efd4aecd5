// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Standard error is the journal stream systemd opened for this service: JOURNAL_STREAM names the device and
// inode of that stream, and standard error still is it (a program started from the service with the
// variable inherited, but writing to a terminal or a file, is not).
bool StandardErrorIsJournal();
