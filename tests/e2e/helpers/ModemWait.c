// SPDX-License-Identifier: GPL-3.0-or-later
/* A serial application that waits for a modem line: opens the port, says "waiting", waits with
 * TIOCMIWAIT for a change of DCD, and tells how the wait ended and what the change counters say. SIGUSR1
 * (installed without SA_RESTART) interrupts the wait. */

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static void OnSignal(int number) {
    (void)number;
}

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigaction(SIGUSR1, &action, NULL);
    const int fd = open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0)
        return 3;
    printf("waiting\n");
    fflush(stdout);
    if (ioctl(fd, TIOCMIWAIT, TIOCM_CD) != 0) {
        printf("%s\n", errno == EINTR ? "interrupted" : strerror(errno));
        return 1;
    }
    struct serial_icounter_struct counts;
    int lines = 0;
    if (ioctl(fd, TIOCGICOUNT, &counts) != 0 || ioctl(fd, TIOCMGET, &lines) != 0)
        return 4;
    printf("woke dcd=%d cd=%d\n", counts.dcd, (lines & TIOCM_CD) ? 1 : 0);
    return 0;
}
