#pragma once

#include <QObject>

// Messages a link reports to the port engine; the parameter is the port's VspId.
enum LinkMessage : int {
    WM_LINK_ACCEPTED = 2027,  // a TCP client was accepted (lParam 0)
    WM_LINK_CLOSED = 2028,    // the peer closed (lParam the close error)
    WM_LINK_CONNECTED = 2029, // the client connect or the TLS handshake finished (lParam 0)
    WM_LINK_FAILED = 2031,    // any failure (lParam the error code)
    WM_TLS_STARTED = 2032,    // TCP up under a TLS link, handshake starting (lParam 0)
};

// The engine side of the links. "Sent" messages are direct calls; "posted" ones go through PostLinkMessage,
// which delivers them later from the event loop.
class CLinkMessageSink {
public:
    CLinkMessageSink() = default;
    CLinkMessageSink(const CLinkMessageSink&) = delete;
    CLinkMessageSink& operator=(const CLinkMessageSink&) = delete;
    virtual ~CLinkMessageSink() = default;

    virtual void OnLinkMessage(int message, int vspId, long lParam) = 0;
    // Bytes were queued for the virtual port, or a blocked send can go on: the data pump has work.
    virtual void OnLinkReady(int vspId) = 0;

    // Delivers the message from the event loop of the sink's thread, after the current handler has
    // returned. A message still queued when the sink is destroyed is dropped with it.
    void PostLinkMessage(int message, int vspId, long lParam);

private:
    // The context of the queued calls: it goes with the sink, and Qt drops the calls queued for it.
    QObject m_postContext;
};
