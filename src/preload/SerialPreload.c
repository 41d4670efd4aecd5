// SPDX-License-Identifier: GPL-3.0-or-later
/* The serial preload library: loaded into an unmodified application (LD_PRELOAD, `tolvex run`), it answers
 * the calls a pseudo-terminal cannot (line format, modem lines, BREAK) on descriptors that are Tolvex ports
 * by asking the running Tolvex over the port's line-control endpoint. Every other descriptor, and every call
 * Tolvex does not answer in time, goes to libc as it would without the library.
 *
 * Plain C on libc alone. A program may make these calls from a signal handler, so every path through the
 * wrappers is async-signal-safe: system calls, buffers on the stack and the lock-free descriptor cache; no
 * allocation, no locks (a child after fork must never find one held), no stdio. */

#define _GNU_SOURCE
#include "DescriptorCache.h"
#include "LineControlWire.h"
#include "PortLookup.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/serial.h>
#include <poll.h>
#include <stdarg.h>
#include <stdatomic.h>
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
/* The longest break the wire carries, in whole tenths of a second: about 24.8 days. */
enum { LongestBreakMs = INT_MAX / 100 * 100 };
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

/* The dynamic linker is not safe in a signal handler: the functions are found at load, before the program
 * can call any of them from one. A call made earlier still (by another library's constructor) finds its
 * function itself. */
__attribute__((constructor)) static void find_functions(void) {
    real_ioctl();
    real_tcgetattr();
    real_tcsetattr();
    real_tcsendbreak();
    real_close();
}

/* ---- which descriptors are Tolvex ports ---- */

/* A descriptor of a Tolvex port and the endpoint that serves it. */
struct port {
    int fd;
    struct tolvex_endpoint endpoint;
};

/* True when `fd` is a Tolvex port, with its endpoint. A kept answer for a port counts only while its link
 * still points to this device and its endpoint is the socket found: a terminal number that went from a
 * deleted port to a new one is looked up afresh. */
static int tolvex_port(int fd, struct port* port) {
    struct stat node;
    if (fstat(fd, &node) != 0 || !S_ISCHR(node.st_mode) || major(node.st_rdev) < PtySlaveMajorFirst ||
        major(node.st_rdev) > PtySlaveMajorLast)
        return 0;
    port->fd = fd;
    int is_port;
    if (tolvex_cache_read(fd, &node, &is_port, &port->endpoint) &&
        (!is_port || tolvex_endpoint_still_serves(&port->endpoint, &node)))
        return is_port;
    memset(&port->endpoint, 0, sizeof port->endpoint);
    is_port = tolvex_find_port(&node, &port->endpoint);
    tolvex_cache_write(fd, &node, is_port, &port->endpoint);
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

/* Sends `request` with the application's descriptor `fd` of the port, which shows the endpoint that this
 * process holds the port open. */
static int send_request(int sock, int fd, const struct tolvex_line_message* request) {
    struct iovec part = {(void*)request, sizeof *request};
    union {
        char bytes[CMSG_SPACE(sizeof(int))];
        struct cmsghdr align;
    } control;
    memset(&control, 0, sizeof control);
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    struct cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(rights), &fd, sizeof fd);
    return sendmsg(sock, &message, MSG_NOSIGNAL) == (ssize_t)sizeof *request;
}

/* Sends `request` about `port` and takes the answer into it. Returns the connection (to be closed
 * by the caller) when Tolvex answered, -1 when it did not. */
static int ask(const struct port* port, struct tolvex_line_message* request) {
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, port->endpoint.path, sizeof address.sun_path);
    const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    const uint32_t op = request->op;
    request->magic = TOLVEX_LINE_MAGIC;
    int ok = connect(sock, (const struct sockaddr*)&address, sizeof address) == 0 &&
             send_request(sock, port->fd, request) &&
             receive_by(sock, request, now_ms() + AnswerBoundMs) == 0 &&
             request->magic == TOLVEX_LINE_MAGIC && request->op == op;
    if (!ok) {
        real_close()(sock);
        return -1;
    }
    return sock;
}

/* One request and its answer; 0 when Tolvex answered. The errno of the caller is kept either way. */
static int call(const struct port* port, struct tolvex_line_message* request) {
    const int saved = errno;
    const int sock = ask(port, request);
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
static void show_application_format(const struct port* port, tcflag_t* cflag) {
    struct tolvex_line_message request = request_of(TOLVEX_LINE_GET_FORMAT);
    if (call(port, &request) != 0 || request.status != 0 || request.value[4] != 1)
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
static int take_application_format(const struct port* port, tcflag_t cflag) {
    struct tolvex_line_message request = request_of(TOLVEX_LINE_SET_FORMAT);
    format_of(cflag, request.value);
    return call(port, &request) == 0 && request.status == 0 ? 0 : -1;
}

/* ---- BREAK ---- */

/* A break of `tenths` tenths of a second in milliseconds, no longer than the wire carries. */
static int break_ms(long long tenths) {
    return tenths > LongestBreakMs / 100 ? LongestBreakMs : (int)(tenths * 100);
}

/* A break of `ms` milliseconds (-1: on until cleared, 0: off); the call lasts as long as the break, as on
 * a physical port, and a signal ends both early, as it ends the kernel's own break (EINTR). -2 when
 * Tolvex did not answer. */
static int send_break(const struct port* port, int ms) {
    struct tolvex_line_message request = request_of(TOLVEX_LINE_BREAK);
    request.value[0] = ms;
    if (call(port, &request) != 0)
        return -2;
    if (request.status != 0 || ms <= 0)
        return answered(&request);
    const int saved = errno;
    struct timespec left = {ms / 1000, (long)(ms % 1000) * 1000000L};
    if (nanosleep(&left, &left) == 0) {
        errno = saved;
        return 0;
    }
    struct tolvex_line_message off = request_of(TOLVEX_LINE_BREAK);
    call(port, &off);
    errno = EINTR;
    return -1;
}

/* ---- modem lines ---- */

static int set_lines(const struct port* port, int levels, int mask) {
    struct tolvex_line_message request = request_of(TOLVEX_LINE_SET_LINES);
    request.value[0] = levels;
    request.value[1] = mask;
    if (call(port, &request) != 0)
        return -2;
    return answered(&request);
}

/* Waits for a change of the asked lines; a signal interrupts it as it interrupts the kernel's wait. -2
 * when Tolvex did not answer. */
static int wait_lines(const struct port* port, int mask) {
    struct tolvex_line_message request = request_of(TOLVEX_LINE_WAIT_LINES);
    request.value[0] = mask;
    const int saved = errno;
    const int sock = ask(port, &request);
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

static int line_ioctl(const struct port* port, unsigned long request, void* arg) {
    struct tolvex_line_message message;
    switch (request) {
    case TIOCMGET:
        message = request_of(TOLVEX_LINE_GET_LINES);
        if (call(port, &message) != 0)
            return -2;
        if (message.status == 0)
            *(int*)arg = message.value[0];
        return answered(&message);
    case TIOCMSET:
        return set_lines(port, *(const int*)arg, TIOCM_DTR | TIOCM_RTS);
    case TIOCMBIS:
        return set_lines(port, *(const int*)arg, *(const int*)arg);
    case TIOCMBIC:
        return set_lines(port, 0, *(const int*)arg);
    case TIOCMIWAIT:
        return wait_lines(port, (int)(unsigned long)arg);
    case TIOCGICOUNT: {
        message = request_of(TOLVEX_LINE_GET_COUNTS);
        if (call(port, &message) != 0)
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
        return (int)(unsigned long)arg == 0 ? send_break(port, DefaultBreakMs) : -2;
    case TCSBRKP: {
        const int tenths = (int)(unsigned long)arg;
        return send_break(port, tenths > 0 ? break_ms(tenths) : DefaultBreakMs);
    }
    case TIOCSBRK:
        return send_break(port, -1);
    case TIOCCBRK:
        return send_break(port, 0);
    default:
        return -2;
    }
}

static int termios_ioctl(const struct port* port, unsigned long request, void* arg, size_t size, int sets) {
    const int fd = port->fd;
    if (!sets) {
        const int result = real_ioctl()(fd, request, arg);
        if (result == 0)
            show_application_format(port, &((struct kernel_termios*)arg)->c_cflag);
        return result;
    }
    struct kernel_termios2 nearest;
    memcpy(&nearest, arg, size);
    const tcflag_t asked = nearest.c_cflag;
    nearest.c_cflag = nearest_for_kernel(asked);
    const int result = real_ioctl()(fd, request, &nearest);
    if (result != 0 || take_application_format(port, asked) == 0)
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
    struct port port;
    if (!arg && request != TIOCMIWAIT && request != TCSBRK && request != TCSBRKP && request != TIOCSBRK &&
        request != TIOCCBRK)
        return real_ioctl()(fd, request, arg);
    if (!tolvex_port(fd, &port))
        return real_ioctl()(fd, request, arg);
    if (termios_size)
        return termios_ioctl(&port, request, arg, termios_size, sets);
    const int result = line_ioctl(&port, request, arg);
    return result == -2 ? real_ioctl()(fd, request, arg) : result;
}

EXPORT int tcgetattr(int fd, struct termios* settings) {
    const int result = real_tcgetattr()(fd, settings);
    struct port port;
    if (result == 0 && tolvex_port(fd, &port))
        show_application_format(&port, &settings->c_cflag);
    return result;
}

EXPORT int tcsetattr(int fd, int when, const struct termios* settings) {
    struct port port;
    if (!settings || !tolvex_port(fd, &port))
        return real_tcsetattr()(fd, when, settings);
    struct termios nearest = *settings;
    nearest.c_cflag = nearest_for_kernel(settings->c_cflag);
    const int result = real_tcsetattr()(fd, when, &nearest);
    if (result != 0 || take_application_format(&port, settings->c_cflag) == 0)
        return result;
    return real_tcsetattr()(fd, when, settings);
}

EXPORT int tcsendbreak(int fd, int duration) {
    struct port port;
    if (!tolvex_port(fd, &port))
        return real_tcsendbreak()(fd, duration);
    /* libc's own meaning of a duration: milliseconds, in whole tenths of a second. */
    const int result = send_break(&port, duration <= 0 ? DefaultBreakMs : break_ms((duration + 99LL) / 100));
    return result == -2 ? real_tcsendbreak()(fd, duration) : result;
}

EXPORT int close(int fd) {
    tolvex_cache_forget(fd);
    return real_close()(fd);
}
