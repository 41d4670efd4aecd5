// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CLinkState.h"
#include "LinkMessage.h"

#include <QObject>

// The engine side of the links. "Sent" messages are direct calls; "posted" ones go through PostLinkMessage,
// which delivers them later from the event loop.
class CLinkMessageSink {
public:
    CLinkMessageSink() = default;
    CLinkMessageSink(const CLinkMessageSink&) = delete;
    CLinkMessageSink& operator=(const CLinkMessageSink&) = delete;
    virtual ~CLinkMessageSink() = default;

    virtual void OnLinkMessage(LinkMessage message, int vspId, long lParam) = 0;
    // The link's sockets are now in this state (connecting, listening, UDP open, TLS handshake, connected).
    // Sent before the link's message about it, if any: the link never changes the port's state itself.
    virtual void OnLinkState(int vspId, LinkState state) = 0;
    // Bytes were queued for the virtual port, or a blocked send can go on: the data pump has work.
    virtual void OnLinkReady(int vspId) = 0;
    // A server link took a new client. Called before any byte can flow to it, so that nothing the
    // application wrote for an earlier client reaches this one.
    virtual void OnNewClient(int vspId) = 0;

    // Delivers the message from the event loop of the sink's thread, after the current handler has
    // returned. A message still queued when the sink is destroyed is dropped with it.
    void PostLinkMessage(LinkMessage message, int vspId, long lParam);

private:
    // The context of the queued calls: it goes with the sink, and Qt drops the calls queued for it.
    QObject m_postContext;
};
