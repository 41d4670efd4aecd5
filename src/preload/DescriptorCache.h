// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/* What each descriptor an application used last was: a Tolvex port (with its endpoint) or not. Entries are
 * read and written without waiting, from any thread and from signal handlers; a descriptor number is never
 * trusted alone: an entry counts only for the same device node, made at the same time, as it was made for. */

#include "PortLookup.h"

#include <sys/stat.h>

/* 1 with `*is_port` (and `*endpoint` for a port) when an entry for `fd` and the node `node` is kept. */
int tolvex_cache_read(int fd, const struct stat* node, int* is_port, struct tolvex_endpoint* endpoint);
void tolvex_cache_write(int fd, const struct stat* node, int is_port, const struct tolvex_endpoint* endpoint);
void tolvex_cache_forget(int fd);
