// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class CVSPDataEx;

// The modem inputs an application reads on a port that has no converter to report them: CTS, DSR and DCD
// are on while the network link is up (a UDP port counts as up while its socket is open), so that a
// program waiting for carrier sees the link. An RFC 2217 port shows what its converter reports while
// connected, and nothing once the link is down.
void FollowLinkWithLines(CVSPDataEx& port);
