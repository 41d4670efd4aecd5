// SPDX-License-Identifier: GPL-3.0-or-later
/* A serial application that follows the modem inputs: opens the port, tells the lines it reads, says
 * "waiting", then waits with TIOCMIWAIT for changes of CTS, DSR, RI and DCD until it reads all four active,
 * and tells the lines and how many changes the counters saw. */

#include <fcntl.h>
#include <linux/serial.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static const int Inputs = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD;

static void TellLines(const char* what, int lines) {
    printf("%s cts=%d dsr=%d ri=%d cd=%d\n", what, (lines & TIOCM_CTS) != 0, (lines & TIOCM_DSR) != 0,
           (lines & TIOCM_RNG) != 0, (lines & TIOCM_CD) != 0);
    fflush(stdout);
}

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const int fd = open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0)
        return 3;
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0)
        return 4;
    TellLines("lines", lines);
    printf("waiting\n");
    fflush(stdout);
    while ((lines & Inputs) != Inputs) {
        if (ioctl(fd, TIOCMIWAIT, Inputs) != 0 || ioctl(fd, TIOCMGET, &lines) != 0) {
            perror("modem lines");
            return 1;
        }
    }
    struct serial_icounter_struct counts;
    memset(&counts, 0, sizeof counts);
    if (ioctl(fd, TIOCGICOUNT, &counts) != 0)
        return 5;
    TellLines("woke", lines);
    printf("changes cts=%d dsr=%d ri=%d cd=%d\n", counts.cts, counts.dsr, counts.rng, counts.dcd);
    return 0;
}
