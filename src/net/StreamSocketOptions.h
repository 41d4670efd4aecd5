// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class NonBlockingSocket;

// The options every TCP socket of a link gets: no Nagle delay, and with `keepAlive` keep-alive that notices
// a dead peer after 10 s of silence, probing every second. Failures are ignored: a link without them still
// works.
void SetStreamSocketOptions(NonBlockingSocket& socket, bool keepAlive);
