// SPDX-License-Identifier: GPL-3.0-or-later
// Kept apart from the tests that use it: the kernel's termios2 and glibc's termios cannot share a file.
#include "LineRate.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

// Declared here by hand, so this file needs no libc header beside the kernel's termbits.
extern "C" int ioctl(int fd, unsigned long request, ...);

bool SetAnyLineRate(int fd, int rate) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return false;
    // With the named rate bits cleared and BOTHER set, the kernel reads the rate from c_ispeed and
    // c_ospeed as bits per second, so a rate such as 250000 works too.
    settings.c_cflag = (settings.c_cflag & ~CBAUD) | BOTHER;
    settings.c_ispeed = static_cast<speed_t>(rate);
    settings.c_ospeed = static_cast<speed_t>(rate);
    return ioctl(fd, TCSETS2, &settings) == 0;
}

std::optional<int> LineRateOf(int fd) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return std::nullopt;
    return static_cast<int>(settings.c_ospeed);
}

double MeasuredRate(std::size_t count, std::size_t firstBatch, std::chrono::steady_clock::time_point first,
                    std::chrono::steady_clock::time_point last) {
    // For 1100 bytes with a first batch of 100 over 2 s, this gives (1100 - 100) / 2 = 500 bytes
    // per second.
    return static_cast<double>(count - firstBatch) / std::chrono::duration<double>(last - first).count();
}

bool PacedToLineRate(double measured, double lineRate) {
    // For a line rate of 960, rates from 720 to 1008 pass.
    return measured <= lineRate * 1.05 && measured >= lineRate * 0.75;
}
