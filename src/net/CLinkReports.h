// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CLinkState.h"
#include "LinkEvent.h"

class CLinkEventSink;
class CLinkReadiness;
class CLinkedPort;

// What a link tells the engine, and when. The link's state is told at once, so the port never reads as
// up once its socket has gone; the events, for which the engine acts (logs, queues, notices, restarts),
// are posted, so the engine never runs inside the socket operation that caused them.
class CLinkReports {
public:
    explicit CLinkReports(CLinkedPort& port) : m_port(port) {}

    void SetSinks(CLinkEventSink* events, CLinkReadiness* readiness) {
        m_sink = events;
        m_readiness = readiness;
    }

    // A connection begins, or the link is closed on purpose: events still queued about the one before
    // become stale.
    void BeginConnection();

    void State(LinkState state);
    // Posts the event about the current connection.
    void Event(LinkEventKind kind, int error = 0);
    // The connection ended: a server waits for its next client, a client link is down.
    void Closed(int error);
    // A socket call failed; a code, when there is one, is the port's error shown at once.
    void Failed(int error);
    // Bytes were queued for the virtual port, or a blocked send can go on.
    void Ready();
    // A server took a new client, before any byte can flow to it.
    void NewClient();

private:
    // Tells the state, then posts the event about the connection that was current before the state was
    // told: whatever the engine starts meanwhile is a newer connection.
    void EndWith(LinkState state, LinkEventKind kind, int error);

    CLinkedPort& m_port;
    CLinkEventSink* m_sink = nullptr;
    CLinkReadiness* m_readiness = nullptr;
};
