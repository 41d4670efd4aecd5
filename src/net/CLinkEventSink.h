// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CLinkState.h"
#include "LinkEvent.h"

#include <QObject>

// Who moves a link's bytes: told, inside the link's operation, when there is work for it.
class CLinkReadiness {
public:
    virtual ~CLinkReadiness() = default;
    // Bytes were queued for the virtual port, or a blocked send can go on.
    virtual void OnLinkReady(int vspId) = 0;
};

// Who keeps the links in their wanted state. The state and new-client reports are direct calls made inside
// the link's operation; the events are posted through PostLinkEvent and delivered once it has returned.
class CLinkEventSink {
public:
    CLinkEventSink() = default;
    CLinkEventSink(const CLinkEventSink&) = delete;
    CLinkEventSink& operator=(const CLinkEventSink&) = delete;
    virtual ~CLinkEventSink() = default;

    virtual void OnLinkEvent(const LinkEvent& event) = 0;
    // The link's sockets are now in this state: connecting, listening, UDP open, TLS handshake, connected,
    // or, when a connection ended, listening again (a server), not connected (a client) or error. Told
    // before the link posts its event about it, if any: the link never changes the port's state itself.
    virtual void OnLinkState(int vspId, LinkState state) = 0;
    // A server link took a new client. Called before any byte can flow to it, so that nothing the
    // application wrote for an earlier client reaches this one.
    virtual void OnNewClient(int vspId) = 0;

    // Delivers the event from the event loop of the sink's thread, after the current handler has
    // returned. An event still queued when the sink is destroyed is dropped with it.
    void PostLinkEvent(const LinkEvent& event);

private:
    // The context of the queued calls: it goes with the sink, and Qt drops the calls queued for it.
    QObject m_postContext;
};
