// SPDX-License-Identifier: GPL-3.0-or-later
/* The serial preload library: loaded into an unmodified application (LD_PRELOAD, `tolvex run`), it answers
 * the calls a pseudo-terminal cannot (line format, modem lines, BREAK) on descriptors that are Tolvex ports
 * by asking the running Tolvex over the port's line-control endpoint. Every other descriptor, and every call
 * Tolvex does not answer in time, goes to libc as it would without the library.
 *
 * Plain C on libc alone: no constructors, no locks (a child after fork must never find one held), no
 * state besides a cache of what each descriptor is. */

#define _GNU_SOURCE
#include "LineControlWire.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/serial.h>
#include <poll.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

/* How long a call waits for Tolvex to answer before it takes the kernel's answer instead. */
enum { AnswerBoundMs = 1000 };
/* What a break of "no particular length" lasts, as on a physical port. */
enum { DefaultBreakMs = 250 };
/* Pseudo-terminal slaves have majors 136 to 143. */
enum { PtySlaveMajorFirst = 136, PtySlaveMajorLast = 143 };

/* The kernel's own termios structures, which the TCGETS/TCSETS families of ioctl take. Their first four
 * words are the same as libc's struct termios. */
struct kernel_termios {
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
};
struct kernel_termios2 {
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed, c_ospeed;
};
#define KERNEL_TCGETS2 _IOR('T', 0x2A, struct kernel_termios2)
#define KERNEL_TCSETS2 _IOW('T', 0x2B, struct kernel_termios2)
#define KERNEL_TCSETSW2 _IOW('T', 0x2C, struct kernel_termios2)
#define KERNEL_TCSETSF2 _IOW('T', 0x2D, struct kernel_termios2)

/* ---- the functions of libc the library stands in front of ---- */

typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef int (*tcgetattr_fn)(int, struct termios*);
typedef int (*tcsetattr_fn)(int, int, const struct termios*);
typedef int (*tcsendbreak_fn)(int, int);
typedef int (*close_fn)(int);

static void* next_function(void* _Atomic* slot, const char* name) {
    void* fn = atomic_load_explicit(slot, memory_order_acquire);
    if (!fn) {
        fn = dlsym(RTLD_NEXT, name);
        atomic_store_explicit(slot, fn, memory_order_release);
    }
    return fn;
}

static ioctl_fn real_ioctl(void) {
    static void* _Atomic slot;
    return (ioctl_fn)next_function(&slot, "ioctl");
}
static tcgetattr_fn real_tcgetattr(void) {
    static void* _Atomic slot;
    return (tcgetattr_fn)next_function(&slot, "tcgetattr");
}
static tcsetattr_fn real_tcsetattr(void) {
    static void* _Atomic slot;
    return (tcsetattr_fn)next_function(&slot, "tcsetattr");
}
static tcsendbreak_fn real_tcsendbreak(void) {
    static void* _Atomic slot;
    return (tcsendbreak_fn)next_function(&slot, "tcsendbreak");
}
static close_fn real_close(void) {
    static void* _Atomic slot;
    return (close_fn)next_function(&slot, "close");
}

/* ---- which descriptors are Tolvex ports ---- */

struct port_endpoint {
    char path[sizeof(((struct sockaddr_un*)0)->sun_path)];
};

/* One entry per low descriptor, written under a sequence count so that readers never wait and never see
 * half an entry: an odd count is being written, a count that changed while reading was overwritten. */
enum { CachedDescriptors = 1024 };
struct cache_entry {
    atomic_uint sequence;
    dev_t device; /* the file system of the device node */
    dev_t rdev;
    int is_port;
    struct port_endpoint endpoint;
};
static struct cache_entry cache[CachedDescriptors];

static int cache_read(int fd, const struct stat* node, int* is_port, struct port_endpoint* endpoint) {
    if (fd < 0 || fd >= CachedDescriptors)
        return 0;
    struct cache_entry* entry = &cache[fd];
    const unsigned before = atomic_load_explicit(&entry->sequence, memory_order_acquire);
    if (before == 0 || (before & 1))
        return 0;
    const int hit = entry->device == node->st_dev && entry->rdev == node->st_rdev;
    *is_port = entry->is_port;
    memcpy(endpoint, &entry->endpoint, sizeof *endpoint);
    atomic_thread_fence(memory_order_acquire);
    return hit && atomic_load_explicit(&entry->sequence, memory_order_relaxed) == before;
}

static void cache_write(int fd, const struct stat* node, int is_port, const struct port_endpoint* endpoint) {
    if (fd < 0 || fd >= CachedDescriptors)
        return;
    struct cache_entry* entry = &cache[fd];
    unsigned count = atomic_load_explicit(&entry->sequence, memory_order_relaxed);
    /* Another thread writing the same entry: it stays theirs. */
    if ((count & 1) || !atomic_compare_exchange_strong(&entry->sequence, &count, count + 1))
        return;
    atomic_thread_fence(memory_order_release);
    entry->device = node->st_dev;
    entry->rdev = node->st_rdev;
    entry->is_port = is_port;
    memcpy(&entry->endpoint, endpoint, sizeof *endpoint);
    atomic_store_explicit(&entry->sequence, count + 2, memory_order_release);
}

static void cache_forget(int fd) {
    if (fd < 0 || fd >= CachedDescriptors)
        return;
    struct cache_entry* entry = &cache[fd];
    unsigned count = atomic_load_explicit(&entry->sequence, memory_order_relaxed);
    if (count != 0 && !(count & 1) && atomic_compare_exchange_strong(&entry->sequence, &count, count + 1)) {
        entry->device = entry->rdev = 0;
        atomic_store_explicit(&entry->sequence, count + 2, memory_order_release);
    }
}

/* A folder Tolvex may publish ports in: a real directory nobody else may write to, and for the folders of
 * one user, that user's. */
static int trusted_folder(const char* path, int must_be_ours, struct stat* folder) {
    if (lstat(path, folder) != 0 || !S_ISDIR(folder->st_mode) || (folder->st_mode & (S_IWGRP | S_IWOTH)))
        return 0;
    return !must_be_ours || folder->st_uid == getuid();
}

/* Looks for a link to the device `node` in `folder`; on a find, the endpoint beside it. */
static int find_port_in(const char* folder, int must_be_ours, const struct stat* node,
                        struct port_endpoint* endpoint) {
    struct stat folder_state;
    if (!folder || !*folder || !trusted_folder(folder, must_be_ours, &folder_state))
        return 0;
    const int folder_fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0)
        return 0;
    DIR* listing = fdopendir(folder_fd);
    if (!listing) {
        real_close()(folder_fd);
        return 0;
    }
    int found = 0;
    const struct dirent* item;
    while (!found && (item = readdir(listing)) != NULL) {
        if (item->d_name[0] == '.' || (item->d_type != DT_LNK && item->d_type != DT_UNKNOWN))
            continue;
        struct stat target, own;
        if (fstatat(folder_fd, item->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(own.st_mode) ||
            fstatat(folder_fd, item->d_name, &target, 0) != 0)
            continue;
        if (!S_ISCHR(target.st_mode) || target.st_rdev != node->st_rdev || target.st_dev != node->st_dev)
            continue;
        char name[sizeof endpoint->path];
        const int length = snprintf(name, sizeof name, "%s%s%s", TOLVEX_LINE_ENDPOINT_PREFIX, item->d_name,
                                    TOLVEX_LINE_ENDPOINT_SUFFIX);
        struct stat socket_state;
        /* The endpoint must be the folder owner's: a socket someone else slipped in is not asked. */
        if (length <= 0 || (size_t)length >= sizeof name ||
            fstatat(folder_fd, name, &socket_state, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISSOCK(socket_state.st_mode) || socket_state.st_uid != folder_state.st_uid)
            continue;
        const int total = snprintf(endpoint->path, sizeof endpoint->path, "%s/%s", folder, name);
        found = total > 0 && (size_t)total < sizeof endpoint->path;
    }
    closedir(listing);
    return found;
}

static int find_port(const struct stat* node, struct port_endpoint* endpoint) {
    char folder[PATH_MAX];
    if (find_port_in(getenv("TOLVEX_RUNTIME_DIR"), 0, node, endpoint))
        return 1;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && snprintf(folder, sizeof folder, "%s/tolvex", runtime) < (int)sizeof folder &&
        find_port_in(folder, 1, node, endpoint))
        return 1;
    snprintf(folder, sizeof folder, "/tmp/tolvex-%u", (unsigned)getuid());
    return find_port_in(folder, 1, node, endpoint) || find_port_in("/run/tolvex", 0, node, endpoint);
}

/* True when `fd` is a Tolvex port, with its endpoint. */
static int tolvex_port(int fd, struct port_endpoint* endpoint) {
    struct stat node;
    if (fstat(fd, &node) != 0 || !S_ISCHR(node.st_mode) || major(node.st_rdev) < PtySlaveMajorFirst ||
        major(node.st_rdev) > PtySlaveMajorLast)
        return 0;
    int is_port;
    memset(endpoint, 0, sizeof *endpoint);
    if (cache_read(fd, &node, &is_port, endpoint))
        return is_port;
    is_port = find_port(&node, endpoint);
    cache_write(fd, &node, is_port, endpoint);
    return is_port;
}

/* ---- talking to the endpoint ---- */

static long long now_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* Reads one whole message from `sock` by `deadline`; -1 when none came. */
static int receive_by(int sock, struct tolvex_line_message* message, long long deadline) {
    size_t filled = 0;
    while (filled < sizeof *message) {
        const long long left = deadline - now_ms();
        if (left <= 0)
            return -1;
        struct pollfd wait = {sock, POLLIN, 0};
        const int ready = poll(&wait, 1, (int)left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return -1;
        const ssize_t n = recv(sock, (char*)message + filled, sizeof *message - filled, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return -1;
        filled += (size_t)n;
    }
    return 0;
}

/* Sends `request` and takes the answer into it. Returns the connection (to be closed by the caller) when
 * Tolvex answered, -1 when it did not. */
static int ask(const struct port_endpoint* endpoint, struct tolvex_line_message* request) {
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, endpoint->path, sizeof address.sun_path);
    const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    const uint32_t op = request->op;
    request->magic = TOLVEX_LINE_MAGIC;
    int ok = connect(sock, (const struct sockaddr*)&address, sizeof address) == 0 &&
             send(sock, request, sizeof *request, MSG_NOSIGNAL) == (ssize_t)sizeof *request &&
             receive_by(sock, request, now_ms() + AnswerBoundMs) == 0 &&
             request->magic == TOLVEX_LINE_MAGIC && request->op == op;
    if (!ok) {
        real_close()(sock);
        return -1;
    }
    return sock;
}

/* One request and its answer; 0 when Tolvex answered. The errno of the caller is kept either way. */
static int call(const struct port_endpoint* endpoint, struct tolvex_line_message* request) {
    const int saved = errno;
    const int sock = ask(endpoint, request);
    if (sock >= 0)
        real_close()(sock);
    errno = saved;
    return sock >= 0 ? 0 : -1;
}

static struct tolvex_line_message request_of(uint32_t op) {
    struct tolvex_line_message message;
    memset(&message, 0, sizeof message);
    message.op = op;
    return message;
}

/* The result of an answered call: 0, or -1 with the answer's errno. */
static int answered(const struct tolvex_line_message* answer) {
    if (answer->status == 0)
        return 0;
    errno = answer->status;
    return -1;
}

/* ---- line format ---- */

static void format_of(tcflag_t cflag, int32_t value[4]) {
    switch (cflag & CSIZE) {
    case CS5:
        value[0] = 5;
        break;
    case CS6:
        value[0] = 6;
        break;
    case CS7:
        value[0] = 7;
        break;
    default:
        value[0] = 8;
        break;
    }
    if (!(cflag & PARENB))
        value[1] = 0;
    else if (cflag & CMSPAR)
        value[1] = (cflag & PARODD) ? 3 : 4;
    else
        value[1] = (cflag & PARODD) ? 1 : 2;
    value[2] = (cflag & CSTOPB) ? 2 : 0;
    value[3] = (cflag & CRTSCTS) ? 1 : 0;
}

/* What the kernel accepts on a pseudo-terminal: 8 data bits, no parity. */
static tcflag_t nearest_for_kernel(tcflag_t cflag) {
    return (cflag & ~(tcflag_t)(CSIZE | PARENB | PARODD | CMSPAR)) | CS8;
}

/* The application's own data bits and parity in place of what the kernel reports. */
static void show_application_format(const struct port_endpoint* endpoint, tcflag_t* cflag) {
    struct tolvex_line_message request = request_of(TOLVEX_LINE_GET_FORMAT);
    if (call(endpoint, &request) != 0 || request.status != 0 || request.value[4] != 1)
        return;
    tcflag_t shown = *cflag & ~(tcflag_t)(CSIZE | PARENB | PARODD | CMSPAR);
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    if (request.value[0] >= 5 && request.value[0] <= 8)
        shown |= sizes[request.value[0] - 5];
    switch (request.value[1]) {
    case 1:
        shown |= PARENB | PARODD;
        break;
    case 2:
        shown |= PARENB;
        break;
    case 3:
        shown |= PARENB | PARODD | CMSPAR;
        break;
    case 4:
        shown |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    *cflag = shown;
}

/* Tells Tolvex the format; 0 when it took it. */
static int take_application_format(const struct port_endpoint* endpoint, tcflag_t cflag) {
    struct tolvex_line_message request = request_of(TOLVEX_LINE_SET_FORMAT);
    format_of(cflag, request.value);
    return call(endpoint, &request) == 0 && request.status == 0 ? 0 : -1;
}

/* ---- BREAK ---- */

static void sleep_ms(int ms) {
    struct timespec left = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

/* A break of `ms` milliseconds (-1: on until cleared, 0: off); the call lasts as long as the break, as on
 * a physical port. -2 when Tolvex did not answer. */
static int send_break(const struct port_endpoint* endpoint, int ms) {
    struct tolvex_line_message request = request_of(TOLVEX_LINE_BREAK);
    request.value[0] = ms;
    if (call(endpoint, &request) != 0)
        return -2;
    const int saved = errno;
    if (request.status == 0 && ms > 0)
        sleep_ms(ms);
    errno = saved;
    return answered(&request);
}

/* ---- modem lines ---- */

static int set_lines(const struct port_endpoint* endpoint, int levels, int mask) {
    struct tolvex_line_message request = request_of(TOLVEX_LINE_SET_LINES);
    request.value[0] = levels;
    request.value[1] = mask;
    if (call(endpoint, &request) != 0)
        return -2;
    return answered(&request);
}

/* Waits for a change of the asked lines; a signal interrupts it as it interrupts the kernel's wait. -2
 * when Tolvex did not answer. */
static int wait_lines(const struct port_endpoint* endpoint, int mask) {
    struct tolvex_line_message request = request_of(TOLVEX_LINE_WAIT_LINES);
    request.value[0] = mask;
    const int saved = errno;
    const int sock = ask(endpoint, &request);
    errno = saved;
    if (sock < 0)
        return -2;
    int result = answered(&request);
    if (result == 0) {
        /* Blocking from here on: the system restarts the read after a signal exactly when it would
         * restart the kernel's own wait (SA_RESTART). */
        const int flags = fcntl(sock, F_GETFL);
        fcntl(sock, F_SETFL, flags & ~O_NONBLOCK);
        struct tolvex_line_message change;
        const ssize_t n = recv(sock, &change, sizeof change, MSG_WAITALL);
        if (n == (ssize_t)sizeof change && change.magic == TOLVEX_LINE_MAGIC)
            result = answered(&change);
        else {
            /* Interrupted, or Tolvex let go of the port. */
            result = -1;
            if (n >= 0)
                errno = EIO;
        }
    }
    const int error = errno;
    real_close()(sock);
    errno = error;
    return result;
}

static int line_ioctl(const struct port_endpoint* endpoint, unsigned long request, void* arg) {
    struct tolvex_line_message message;
    switch (request) {
    case TIOCMGET:
        message = request_of(TOLVEX_LINE_GET_LINES);
        if (call(endpoint, &message) != 0)
            return -2;
        if (message.status == 0)
            *(int*)arg = message.value[0];
        return answered(&message);
    case TIOCMSET:
        return set_lines(endpoint, *(const int*)arg, TIOCM_DTR | TIOCM_RTS);
    case TIOCMBIS:
        return set_lines(endpoint, *(const int*)arg, *(const int*)arg);
    case TIOCMBIC:
        return set_lines(endpoint, 0, *(const int*)arg);
    case TIOCMIWAIT:
        return wait_lines(endpoint, (int)(unsigned long)arg);
    case TIOCGICOUNT: {
        message = request_of(TOLVEX_LINE_GET_COUNTS);
        if (call(endpoint, &message) != 0)
            return -2;
        if (message.status != 0)
            return answered(&message);
        struct serial_icounter_struct* counts = arg;
        memset(counts, 0, sizeof *counts);
        counts->cts = message.value[0];
        counts->dsr = message.value[1];
        counts->rng = message.value[2];
        counts->dcd = message.value[3];
        return 0;
    }
    case TCSBRK:
        /* A non-zero argument only waits for the output to drain, which the kernel does. */
        return (int)(unsigned long)arg == 0 ? send_break(endpoint, DefaultBreakMs) : -2;
    case TCSBRKP: {
        const int tenths = (int)(unsigned long)arg;
        return send_break(endpoint, tenths > 0 ? tenths * 100 : DefaultBreakMs);
    }
    case TIOCSBRK:
        return send_break(endpoint, -1);
    case TIOCCBRK:
        return send_break(endpoint, 0);
    default:
        return -2;
    }
}

static int termios_ioctl(const struct port_endpoint* endpoint, int fd, unsigned long request, void* arg,
                         size_t size, int sets) {
    if (!sets) {
        const int result = real_ioctl()(fd, request, arg);
        if (result == 0)
            show_application_format(endpoint, &((struct kernel_termios*)arg)->c_cflag);
        return result;
    }
    struct kernel_termios2 nearest;
    memcpy(&nearest, arg, size);
    const tcflag_t asked = nearest.c_cflag;
    nearest.c_cflag = nearest_for_kernel(asked);
    const int result = real_ioctl()(fd, request, &nearest);
    if (result != 0 || take_application_format(endpoint, asked) == 0)
        return result;
    return real_ioctl()(fd, request, arg);
}

EXPORT int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    size_t termios_size = 0;
    int sets = 0;
    switch (request) {
    case TCGETS:
        termios_size = sizeof(struct kernel_termios);
        break;
    case TCSETS:
    case TCSETSW:
    case TCSETSF:
        termios_size = sizeof(struct kernel_termios);
        sets = 1;
        break;
    case KERNEL_TCGETS2:
        termios_size = sizeof(struct kernel_termios2);
        break;
    case KERNEL_TCSETS2:
    case KERNEL_TCSETSW2:
    case KERNEL_TCSETSF2:
        termios_size = sizeof(struct kernel_termios2);
        sets = 1;
        break;
    case TIOCMGET:
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC:
    case TIOCMIWAIT:
    case TIOCGICOUNT:
    case TCSBRK:
    case TCSBRKP:
    case TIOCSBRK:
    case TIOCCBRK:
        break;
    default:
        return real_ioctl()(fd, request, arg);
    }
    struct port_endpoint endpoint;
    if (!arg && request != TIOCMIWAIT && request != TCSBRK && request != TCSBRKP && request != TIOCSBRK &&
        request != TIOCCBRK)
        return real_ioctl()(fd, request, arg);
    if (!tolvex_port(fd, &endpoint))
        return real_ioctl()(fd, request, arg);
    if (termios_size)
        return termios_ioctl(&endpoint, fd, request, arg, termios_size, sets);
    const int result = line_ioctl(&endpoint, request, arg);
    return result == -2 ? real_ioctl()(fd, request, arg) : result;
}

EXPORT int tcgetattr(int fd, struct termios* settings) {
    const int result = real_tcgetattr()(fd, settings);
    struct port_endpoint endpoint;
    if (result == 0 && tolvex_port(fd, &endpoint))
        show_application_format(&endpoint, &settings->c_cflag);
    return result;
}

EXPORT int tcsetattr(int fd, int when, const struct termios* settings) {
    struct port_endpoint endpoint;
    if (!settings || !tolvex_port(fd, &endpoint))
        return real_tcsetattr()(fd, when, settings);
    struct termios nearest = *settings;
    nearest.c_cflag = nearest_for_kernel(settings->c_cflag);
    const int result = real_tcsetattr()(fd, when, &nearest);
    if (result != 0 || take_application_format(&endpoint, settings->c_cflag) == 0)
        return result;
    return real_tcsetattr()(fd, when, settings);
}

EXPORT int tcsendbreak(int fd, int duration) {
    struct port_endpoint endpoint;
    if (!tolvex_port(fd, &endpoint))
        return real_tcsendbreak()(fd, duration);
    /* libc's own meaning of a duration: milliseconds, in whole tenths of a second. */
    const int ms = duration <= 0 ? DefaultBreakMs : (int)(((long)duration + 99) / 100 * 100);
    const int result = send_break(&endpoint, ms);
    return result == -2 ? real_tcsendbreak()(fd, duration) : result;
}

EXPORT int close(int fd) {
    cache_forget(fd);
    return real_close()(fd);
}
