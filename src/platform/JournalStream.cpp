// SPDX-License-Identifier: GPL-3.0-or-later
#include "JournalStream.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

bool StandardErrorIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    unsigned long long device = 0;
    unsigned long long inode = 0;
    char rest = 0;
    // Exactly two numbers must parse. Any trailing character fills `rest` and makes the count 3,
    // so "8:123x" is rejected.
    if (!stream || std::sscanf(stream, "%llu:%llu%c", &device, &inode, &rest) != 2)
        return false;
    struct stat error {};
    return ::fstat(STDERR_FILENO, &error) == 0 && error.st_dev == device && error.st_ino == inode;
}
