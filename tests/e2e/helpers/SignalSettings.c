// SPDX-License-Identifier: GPL-3.0-or-later
/* A serial application that reads its port's settings from a signal handler, as POSIX allows, while its
 * main loop allocates and frees memory: opens the port at a high descriptor, sets 7E1, then for the given
 * time takes SIGALRM every 2 ms, whose handler calls tcgetattr. Says how many signals came and in how many
 * the handler saw the application's 7E1. A fault in the handler shows as a crash of the heap. */

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static int port = -1;
static volatile sig_atomic_t signals = 0;
static volatile sig_atomic_t shown = 0;

static int IsSevenEven(const struct termios* settings) {
    return (settings->c_cflag & CSIZE) == CS7 && (settings->c_cflag & PARENB) &&
           !(settings->c_cflag & PARODD);
}

static void OnAlarm(int number) {
    (void)number;
    struct termios settings;
    ++signals;
    if (tcgetattr(port, &settings) == 0 && IsSevenEven(&settings))
        ++shown;
}

static long long NowMs(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const int wanted = atoi(argv[2]);
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur <= (rlim_t)wanted) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    const int opened = open(argv[1], O_RDWR | O_NOCTTY);
    if (opened < 0 || dup2(opened, wanted) != wanted)
        return 3;
    close(opened);
    port = wanted;
    struct termios settings;
    if (tcgetattr(port, &settings) != 0)
        return 4;
    settings.c_cflag = (settings.c_cflag & ~(tcflag_t)(CSIZE | PARODD)) | CS7 | PARENB;
    if (tcsetattr(port, TCSANOW, &settings) != 0)
        return 5;

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnAlarm;
    action.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &action, NULL);
    const struct itimerval every = {{0, 2000}, {0, 2000}};
    setitimer(ITIMER_REAL, &every, NULL);

    enum { Blocks = 64 };
    void* blocks[Blocks] = {0};
    unsigned seed = 1;
    const long long end = NowMs() + atoi(argv[3]);
    while (NowMs() < end) {
        const unsigned at = (unsigned)rand_r(&seed) % Blocks;
        free(blocks[at]);
        const size_t size = 16 + (size_t)rand_r(&seed) % 4096;
        blocks[at] = malloc(size);
        if (blocks[at])
            memset(blocks[at], (int)at, size);
    }
    const struct itimerval off = {{0, 0}, {0, 0}};
    setitimer(ITIMER_REAL, &off, NULL);
    for (int i = 0; i < Blocks; ++i)
        free(blocks[i]);
    printf("signals %d shown %d\n", (int)signals, (int)shown);
    return 0;
}
