// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/* Which line-control endpoint serves a pseudo-terminal an application holds. Everything here may run in a
 * signal handler of any program: system calls on descriptors and buffers on the stack only, no allocation,
 * no locks, no stdio. */

#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { TolvexSocketPathSize = sizeof(((struct sockaddr_un*)0)->sun_path) };

/* A port's link and its endpoint as they were when found, so that a later use can tell that both still
 * stand for the same device. */
struct tolvex_endpoint {
    char path[TolvexSocketPathSize]; /* the endpoint socket */
    char link[TolvexSocketPathSize]; /* the port's link beside it */
    dev_t socket_device;
    ino_t socket_inode;
};

/* One entry of a getdents64 listing. */
struct tolvex_folder_entry {
    const char* name;
    unsigned char type; /* DT_* */
};

/* The entry of the listing `records` (`length` bytes, as getdents64 filled them) at `*offset`, moving
 * `*offset` past it; 0 at the end or at a record that does not fit the listing. */
int tolvex_next_folder_entry(const char* records, size_t length, size_t* offset,
                             struct tolvex_folder_entry* entry);

/* Looks for a link to the device `node` in the folder `folder`, which must be a real directory nobody but
 * its owner may write to (and, with `must_be_ours`, owned by the real user). On a find, the endpoint of
 * that port: a socket of the folder's owner. 1 found, 0 not. */
int tolvex_find_port_in(const char* folder, int must_be_ours, const struct stat* node,
                        struct tolvex_endpoint* endpoint);

/* The folders a running Tolvex publishes ports in, for the calling user, in the order they are asked:
 * TOLVEX_RUNTIME_DIR, $XDG_RUNTIME_DIR/tolvex, /tmp/tolvex-<uid>, /run/tolvex. 1 found, 0 not. */
int tolvex_find_port(const struct stat* node, struct tolvex_endpoint* endpoint);

/* The link found still points to the device `node` and the socket beside it is the one found. */
int tolvex_endpoint_still_serves(const struct tolvex_endpoint* endpoint, const struct stat* node);

#ifdef __cplusplus
}
#endif
