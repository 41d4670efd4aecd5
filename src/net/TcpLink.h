// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressResolver.h"
#include "CAddressLookup.h"
#include "NonBlockingSocket.h"
#include "SendBuffer.h"

#include <string>

class CDataTrace;
class CLinkReports;
struct PortSettings;

// The TCP connection of a port, plain or with TLS stacked on it: a client looks its peer up and connects,
// a server listens and serves one client at a time. It owns the sockets, their options, the bytes the
// system has not taken yet and the reports every TCP link makes (connecting, listening, a new client, a
// failure, a close); what the stream carries is the business of the Stream above it.
class TcpLink : private NonBlockingSocket::Events {
public:
    // What a server does with a client that comes while it serves one.
    enum class Newcomer {
        Refused, // taken and closed at once
        Waits,   // left in the listen queue until the client served has gone
    };

    // What the layer above the byte stream hears.
    class Stream {
    public:
        // A client's socket exists with its options and is about to connect: 0, or the error the attempt
        // fails with.
        virtual int PrepareConnect() { return 0; }
        // A server's listening socket was opened, before it is told as listening.
        virtual void ListenerOpened() {}
        // A client's connect finished.
        virtual void Connected() = 0;
        // A server took a client; the new connection was begun and told, nothing of it has flowed yet.
        virtual void Accepted(const std::string& remoteAddress) = 0;
        virtual void BytesWaiting() = 0;
        // The bytes the system had refused have all gone.
        virtual void SendResumed() = 0;
        // The socket takes bytes again after a send through Socket() would have blocked.
        virtual void Writable() {}
        // A send failed for another reason than a full socket; what waited is gone.
        virtual void SendFailed(int error) = 0;
        // The connection's socket was closed, whatever the reason.
        virtual void ConnectionClosed() {}

    protected:
        ~Stream() = default;
    };

    // `trace`, when given, is told the steps of opening the link.
    TcpLink(const PortSettings& settings, CLinkReports& reports, Stream& stream, Newcomer newcomer,
            CDataTrace* trace = nullptr);
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;
    ~TcpLink();

    // Opens the link in the port's TCP mode; false when it failed (the failure was reported). A client
    // first looks its peer up off the event loop; its failure is reported when the answer comes.
    bool OpenClient();
    bool OpenServer();
    // Gives up a lookup, the connection and the listening socket; reports nothing.
    void Close();
    // Closes the connection (a server keeps listening).
    void CloseConnection();
    // The connection ended: closed, told, and a server takes the client that waits.
    void EndConnection(int error);
    // A waiting client is taken now (Newcomer::Waits), once the client served has gone.
    void ResumeAccepting();

    // Reads into `buffer`: the bytes read, or 0 when there are none (the end of the stream is told by
    // itself). A read that failed is reported, and a server's client goes with it (-1).
    int Receive(unsigned char* buffer, int size);
    // Sends or keeps all of `data` (the system takes the rest later). Returns the length, or when the
    // send failed (reported through Stream::SendFailed) the bytes that had gone.
    int Send(const unsigned char* data, int length);

    // The connection's socket, for a layer that reads and sends through it itself instead of through
    // Receive and Send.
    NonBlockingSocket& Socket() { return m_connection; }
    bool IsOpen() const { return m_connection.IsOpen(); }
    bool IsConnected() const { return m_connected; }
    bool IsListening() const { return m_listener.IsOpen(); }
    bool IsResolving() const { return m_lookup.IsRunning(); }
    bool IsWriteBlocked() const { return m_unsent.IsBlocked(); }
    bool MayHaveData() const { return m_connection.MayHaveData(); }
    // Bytes the system has not taken yet.
    int UnsentLength() const { return m_unsent.WaitingLength(); }

private:
    void ConnectTo(int lookupError, const ResolvedAddress& peer);
    bool Fail(int error);
    void Trace(const char* text);

    // NonBlockingSocket::Events of both sockets: the listener only has clients waiting.
    void ReadyToRead() override { m_stream.BytesWaiting(); }
    void ReadyToSend() override;
    void ClientWaiting() override;
    void ConnectFinished(int error) override;
    void PeerClosed(int error) override { EndConnection(error); }

    const PortSettings& m_settings;
    CLinkReports& m_reports;
    Stream& m_stream;
    const Newcomer m_newcomer;
    CDataTrace* m_trace;
    NonBlockingSocket m_connection{this};
    NonBlockingSocket m_listener{this};
    SendBuffer m_unsent{m_connection};
    bool m_connected = false;
    // The latest client opening failed (told at once when the lookup needed no name server).
    bool m_openFailed = false;
    // Last, so that a lookup in flight is given up before anything its answer would use goes.
    CAddressLookup m_lookup;
};
