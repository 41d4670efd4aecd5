// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class CLinkEventSink;
class CLinkReadiness;

// What the engine needs of a port's network link, plain or TLS.
class CPortLink {
public:
    virtual ~CPortLink() = default;
    // Opens the link in the port's mode; false when it failed (the failure was reported as Failed). A link
    // with a peer name first looks it up off the event loop; its failure is reported when the answer comes.
    virtual bool CreateSocket() = 0;
    virtual void CloseSocket() = 0;
    // Ends the current connection as a peer's close would: a server listens for its next client, a client
    // is down until the supervision connects it again. False when there is none (a UDP link never has one).
    virtual bool CloseConnection() = 0;
    // Bytes taken (sent, kept pending or handed to TLS). A plain stream link takes at most its pending
    // capacity and a datagram link at most one datagram per call; TLS takes all it is given.
    virtual int SendData(const unsigned char* data, int length) = 0;
    // Reads what the link holds into the port's inbound queue (the pump calls it while data flows).
    virtual void PollReceive() = 0;
    // True while the platform refuses more bytes; the pump sends nothing then.
    virtual bool IsWriteBlocked() const = 0;
    // True while the peer's name is being looked up (the port shows it as connecting): nothing of the
    // network has begun, so giving the attempt up needs no waiting for its result.
    virtual bool IsResolving() const = 0;
    // Where the link reports its states and events, and its readiness; given when the port is registered
    // with the engine.
    virtual void SetMessageSinks(CLinkEventSink* events, CLinkReadiness* readiness) = 0;
};

// The Telnet COM port engine as the plain link sees it: it hears when a new connection starts its stream
// (it reads the stream's bytes from the port's queue, as they reach the port).
class CTelnetStreamListener {
public:
    virtual ~CTelnetStreamListener() = default;
    // A connection came up; nothing of it has been read or sent yet.
    virtual void OnConnectionStarted() = 0;
};
