// SPDX-License-Identifier: GPL-3.0-or-later
#define _GNU_SOURCE
#include "PortLookup.h"

#include "LineControlWire.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Small enough for the alternate signal stack of a program that sized it at MINSIGSTKSZ plus its own
 * needs; a folder of many ports is read in several turns. */
enum { ListingBytes = 1024 };

struct dirent64_record {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

int tolvex_next_folder_entry(const char* records, size_t length, size_t* offset,
                             struct tolvex_folder_entry* entry) {
    const size_t header = offsetof(struct dirent64_record, d_name);
    if (*offset >= length || length - *offset <= header)
        return 0;
    struct dirent64_record record;
    memcpy(&record, records + *offset, header);
    const size_t size = record.d_reclen;
    if (size <= header || size > length - *offset)
        return 0;
    const char* name = records + *offset + header;
    if (memchr(name, '\0', size - header) == NULL)
        return 0;
    entry->name = name;
    entry->type = record.d_type;
    *offset += size;
    return 1;
}

/* Appends `text` to the string of `size` bytes at `into`, whose length is `*length`; 0 when it does not
 * fit (the string then stays as it was). */
static int append(char* into, size_t size, size_t* length, const char* text) {
    const size_t more = strlen(text);
    if (more >= size - *length)
        return 0;
    memcpy(into + *length, text, more + 1);
    *length += more;
    return 1;
}

/* A link to the device `node` in the folder, with the endpoint beside it owned by `owner`: fills in the
 * endpoint. */
static int is_port_link(int folder_fd, const char* folder, const char* name, uid_t owner,
                        const struct stat* node, struct tolvex_endpoint* endpoint) {
    struct stat own, target, socket_state;
    if (fstatat(folder_fd, name, &own, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(own.st_mode) ||
        fstatat(folder_fd, name, &target, 0) != 0 || !S_ISCHR(target.st_mode) ||
        target.st_rdev != node->st_rdev || target.st_dev != node->st_dev)
        return 0;
    char socket_name[TolvexSocketPathSize];
    size_t length = 0;
    socket_name[0] = '\0';
    if (!append(socket_name, sizeof socket_name, &length, TOLVEX_LINE_ENDPOINT_PREFIX) ||
        !append(socket_name, sizeof socket_name, &length, name) ||
        !append(socket_name, sizeof socket_name, &length, TOLVEX_LINE_ENDPOINT_SUFFIX))
        return 0;
    /* The endpoint must be the folder owner's: a socket someone else slipped in is not asked. */
    if (fstatat(folder_fd, socket_name, &socket_state, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISSOCK(socket_state.st_mode) || socket_state.st_uid != owner)
        return 0;
    size_t path_length = 0, link_length = 0;
    endpoint->path[0] = endpoint->link[0] = '\0';
    if (!append(endpoint->path, sizeof endpoint->path, &path_length, folder) ||
        !append(endpoint->path, sizeof endpoint->path, &path_length, "/") ||
        !append(endpoint->path, sizeof endpoint->path, &path_length, socket_name) ||
        !append(endpoint->link, sizeof endpoint->link, &link_length, folder) ||
        !append(endpoint->link, sizeof endpoint->link, &link_length, "/") ||
        !append(endpoint->link, sizeof endpoint->link, &link_length, name))
        return 0;
    endpoint->socket_device = socket_state.st_dev;
    endpoint->socket_inode = socket_state.st_ino;
    return 1;
}

int tolvex_find_port_in(const char* folder, int must_be_ours, const struct stat* node,
                        struct tolvex_endpoint* endpoint) {
    /* A folder whose path does not fit a socket address cannot hold a reachable endpoint. */
    if (!folder || !*folder || strlen(folder) >= TolvexSocketPathSize)
        return 0;
    const int folder_fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd < 0)
        return 0;
    struct stat state;
    int found = 0;
    if (fstat(folder_fd, &state) == 0 && S_ISDIR(state.st_mode) && !(state.st_mode & (S_IWGRP | S_IWOTH)) &&
        (!must_be_ours || state.st_uid == getuid())) {
        char records[ListingBytes] __attribute__((aligned(8)));
        ssize_t filled;
        while (!found && (filled = getdents64(folder_fd, records, sizeof records)) > 0) {
            size_t offset = 0;
            struct tolvex_folder_entry entry;
            while (!found && tolvex_next_folder_entry(records, (size_t)filled, &offset, &entry)) {
                if (entry.name[0] == '.' || (entry.type != DT_LNK && entry.type != DT_UNKNOWN))
                    continue;
                found = is_port_link(folder_fd, folder, entry.name, state.st_uid, node, endpoint);
            }
        }
    }
    close(folder_fd);
    return found;
}

/* The decimal digits of `value`, into `text` of at least 21 bytes. */
static void decimal(unsigned long long value, char* text) {
    char reversed[21];
    size_t count = 0;
    do {
        reversed[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    for (size_t i = 0; i < count; ++i)
        text[i] = reversed[count - 1 - i];
    text[count] = '\0';
}

int tolvex_find_port(const struct stat* node, struct tolvex_endpoint* endpoint) {
    char folder[TolvexSocketPathSize];
    size_t length = 0;
    if (tolvex_find_port_in(getenv("TOLVEX_RUNTIME_DIR"), 0, node, endpoint))
        return 1;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    folder[0] = '\0';
    if (runtime && *runtime && append(folder, sizeof folder, &length, runtime) &&
        append(folder, sizeof folder, &length, "/tolvex") && tolvex_find_port_in(folder, 1, node, endpoint))
        return 1;
    char uid[21];
    decimal(getuid(), uid);
    length = 0;
    folder[0] = '\0';
    if (append(folder, sizeof folder, &length, "/tmp/tolvex-") &&
        append(folder, sizeof folder, &length, uid) && tolvex_find_port_in(folder, 1, node, endpoint))
        return 1;
    return tolvex_find_port_in("/run/tolvex", 0, node, endpoint);
}

int tolvex_endpoint_still_serves(const struct tolvex_endpoint* endpoint, const struct stat* node) {
    struct stat target, socket_state;
    return stat(endpoint->link, &target) == 0 && S_ISCHR(target.st_mode) && target.st_rdev == node->st_rdev &&
           target.st_dev == node->st_dev && lstat(endpoint->path, &socket_state) == 0 &&
           S_ISSOCK(socket_state.st_mode) && socket_state.st_dev == endpoint->socket_device &&
           socket_state.st_ino == endpoint->socket_inode;
}
