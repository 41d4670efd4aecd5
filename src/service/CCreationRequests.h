// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CAddressLookups.h"
#include "CSharedCreationBlock.h"

#include <cstdint>

class CControlServer;
class CPortEngine;
class CTakenPortNames;
class CUserNotifier;
struct ControlMessage;

// Serves other programs of the user on the control socket:
//   (9913, 0, 0)  answered with (9913, the lowest free port number 1..256, 0) at the sender's address;
//                 0 when COM1 to COM256 are all taken.
//   (9912, 0, 0)  creates a port from the shared creation block, named with the lowest free name; a block
//                 that names its peer by host name makes the port once the name was looked up, and none
//                 when the resolver does not know it.
// The block is made before the control socket (so that a program that finds the socket finds the block)
// and handed over here; a block or socket that cannot be used is reported once, here, and the program runs
// on without it (9912 is then ignored).
class CCreationRequests {
public:
    static constexpr uint32_t CreatePortMessage = 9912;
    static constexpr uint32_t LowestFreeNumberMessage = 9913;

    CCreationRequests(CPortEngine& engine, CControlServer& server, CSharedCreationBlock& block,
                      const CTakenPortNames& names, CUserNotifier& notifier);

    bool BlockReady() const { return m_block.IsReady(); }

private:
    void AnswerLowestFreeNumber(const ControlMessage& request);
    void CreateFromBlock();
    // Refused, the port named, when `hostError` says the block's host is not known.
    void CreatePort(const creation_block::Bytes& block, uint32_t peerIp, int hostError);

    CPortEngine& m_engine;
    CControlServer& m_server;
    const CTakenPortNames& m_names;
    CUserNotifier& m_notifier;
    CSharedCreationBlock& m_block;
    // Requests whose host name is being looked up.
    CAddressLookups m_lookups;
};
