// SPDX-License-Identifier: GPL-3.0-or-later
#include "DescriptorCache.h"

#include <stdatomic.h>
#include <string.h>

/* Descriptors share the entries by their number modulo the count; two in use at once that share one only
 * cost each other a fresh look now and then. */
enum { CacheEntries = 1024 };

/* Which device node a descriptor stands for. A pseudo-terminal's node keeps its device and inode numbers
 * when its number goes to a new terminal, but takes the time the new one was made. */
struct node_identity {
    dev_t device;
    dev_t rdev;
    ino_t inode;
    struct timespec changed;
};

/* Written under a sequence count so that readers never wait and never take half an entry: an odd count is
 * being written, a count that changed while reading was overwritten. A signal handler that finds the entry
 * of its own thread half written looks the port up afresh. */
struct cache_entry {
    atomic_uint sequence;
    int fd;
    struct node_identity node;
    int is_port;
    struct tolvex_endpoint endpoint;
};
static struct cache_entry cache[CacheEntries];

static struct node_identity identity_of(const struct stat* node) {
    struct node_identity identity;
    memset(&identity, 0, sizeof identity);
    identity.device = node->st_dev;
    identity.rdev = node->st_rdev;
    identity.inode = node->st_ino;
    identity.changed = node->st_ctim;
    return identity;
}

static struct cache_entry* entry_of(int fd) {
    return fd < 0 ? NULL : &cache[(unsigned)fd % CacheEntries];
}

int tolvex_cache_read(int fd, const struct stat* node, int* is_port, struct tolvex_endpoint* endpoint) {
    struct cache_entry* entry = entry_of(fd);
    if (!entry)
        return 0;
    const unsigned before = atomic_load_explicit(&entry->sequence, memory_order_acquire);
    if (before == 0 || (before & 1))
        return 0;
    const struct node_identity wanted = identity_of(node);
    const int hit = entry->fd == fd && memcmp(&entry->node, &wanted, sizeof wanted) == 0;
    *is_port = entry->is_port;
    memcpy(endpoint, &entry->endpoint, sizeof *endpoint);
    atomic_thread_fence(memory_order_acquire);
    return hit && atomic_load_explicit(&entry->sequence, memory_order_relaxed) == before;
}

void tolvex_cache_write(int fd, const struct stat* node, int is_port,
                        const struct tolvex_endpoint* endpoint) {
    struct cache_entry* entry = entry_of(fd);
    if (!entry)
        return;
    unsigned count = atomic_load_explicit(&entry->sequence, memory_order_relaxed);
    /* Another thread, or the code a signal handler interrupted, writing the same entry: it stays theirs. */
    if ((count & 1) || !atomic_compare_exchange_strong(&entry->sequence, &count, count + 1))
        return;
    atomic_thread_fence(memory_order_release);
    entry->fd = fd;
    entry->node = identity_of(node);
    entry->is_port = is_port;
    memcpy(&entry->endpoint, endpoint, sizeof *endpoint);
    atomic_store_explicit(&entry->sequence, count + 2, memory_order_release);
}

void tolvex_cache_forget(int fd) {
    struct cache_entry* entry = entry_of(fd);
    if (!entry)
        return;
    unsigned count = atomic_load_explicit(&entry->sequence, memory_order_relaxed);
    if (count != 0 && !(count & 1) && entry->fd == fd &&
        atomic_compare_exchange_strong(&entry->sequence, &count, count + 1)) {
        entry->fd = -1;
        atomic_store_explicit(&entry->sequence, count + 2, memory_order_release);
    }
}
