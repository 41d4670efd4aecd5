// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <sys/types.h>

// Descriptors a local client passed over a Unix socket (SCM_RIGHTS), which may be anything it chose: a file
// of its own FUSE daemon answers every question and every close when that daemon pleases. They are looked at
// without asking their file system, and any that is not what was wanted is closed on a thread of its own.

// The device node a passed descriptor must stand for: the file system it lives on (each pseudo-terminal
// file system numbers its terminals from 0) and its device number.
struct PassedDevice {
    dev_t fileSystem = 0;
    dev_t device = 0;
};

// True when `fd` is an open descriptor (not a mere O_PATH handle) of the character device `wanted`. Looks at
// the attributes the kernel holds, never waiting for a file system.
bool IsOpenDescriptorOf(int fd, const PassedDevice& wanted);

// Closes `fd` on the closing thread: for a passed descriptor that is not the terminal that was wanted (a
// terminal's close never waits on a file system, and may be closed at once).
void CloseInBackground(int fd);

// How many passed descriptors wait to be closed: more than a few means that closing one hangs, and whoever
// passes more should be turned away before they are taken.
std::size_t PassedDescriptorsWaitingToClose();
