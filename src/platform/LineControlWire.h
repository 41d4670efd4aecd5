// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/* The messages between the serial preload library (plain C) and the line-control endpoint a running Tolvex
 * serves beside each port link. Both directions use one fixed-size message in the host's byte order: the
 * endpoint is a local Unix stream socket, so both ends run on the same machine.
 *
 * Every request gets one answer at once, with the request's op. TOLVEX_LINE_WAIT_LINES gets a second
 * message (op TOLVEX_LINE_WAIT_LINES, status 0) once one of the asked modem lines changes; the endpoint
 * closes the connection if the port goes away first. A message with a wrong magic or op ends the
 * connection. */

#include <stdint.h>

#define TOLVEX_LINE_MAGIC 0x4c565854u /* "TXVL" read as a little-endian word */

/* The endpoint of port <name> is the Unix stream socket ".<name>.lines" in the port's folder. */
#define TOLVEX_LINE_ENDPOINT_PREFIX "."
#define TOLVEX_LINE_ENDPOINT_SUFFIX ".lines"

enum tolvex_line_op {
    /* Answer: value[0] data bits, value[1] parity, value[2] stop bits, value[3] RTS/CTS flow (0 or 1),
     * value[4] 1 while an application's format is set (the other values are then meaningful). */
    TOLVEX_LINE_GET_FORMAT = 1,
    /* Request: value[0..3] as in the answer of GET_FORMAT. */
    TOLVEX_LINE_SET_FORMAT = 2,
    /* Answer: value[0] the TIOCM_* bits the application sees. */
    TOLVEX_LINE_GET_LINES = 3,
    /* Request: value[0] levels, value[1] which of TIOCM_DTR and TIOCM_RTS to set to them. Answer as
     * GET_LINES. */
    TOLVEX_LINE_SET_LINES = 4,
    /* Request: value[0] the TIOCM_* input lines to wait for. */
    TOLVEX_LINE_WAIT_LINES = 5,
    /* Answer: value[0] CTS, value[1] DSR, value[2] RI, value[3] DCD changes so far. */
    TOLVEX_LINE_GET_COUNTS = 6,
    /* Request: value[0] > 0 a break of that many milliseconds, -1 on until cleared, 0 off. */
    TOLVEX_LINE_BREAK = 7,
};

/* Parity codes: 0 none, 1 odd, 2 even, 3 mark, 4 space. Stop bits: 0 one, 2 two. */

struct tolvex_line_message {
    uint32_t magic;
    uint32_t op;
    int32_t status; /* in answers: 0, or the errno value the call fails with */
    int32_t value[5];
};
