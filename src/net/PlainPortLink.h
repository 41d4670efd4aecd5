// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressResolver.h"
#include "CAddressLookup.h"
#include "CDataTrace.h"
#include "CLinkReports.h"
#include "CPortLink.h"
#include "NonBlockingSocket.h"
#include "SendBuffer.h"
#include "TcpLink.h"

#include <string>
#include <vector>

class CLinkedPort;
struct PortSettings;
class CVSPLog;

// A port's plain network link: TCP client, TCP server (one client at a time) or UDP. It reports every
// change of the link to the engine, queues received bytes for the virtual port and sends what the data
// pump gives it, keeping what the system refuses for when the socket is writable again.
class PlainPortLink : public CPortLink, private TcpLink::Stream, private NonBlockingSocket::Events {
public:
    // The most a TCP link takes in one SendData, and so the most that can wait for the system; a UDP link
    // takes a datagram whole, up to the largest there is.
    static constexpr int PendingCapacityBytes = 16384;
    static constexpr int LargestDatagramBytes = 65507;
    // Reading pauses while more than this waits for a virtual port that takes network bytes, so the inbound
    // queue stays under ReceivePauseBytes + TcpReadBytes (one datagram more for UDP).
    static constexpr int ReceivePauseBytes = 16384;
    static constexpr int TcpReadBytes = 16384;

    PlainPortLink(CLinkedPort& port, CVSPLog& programLog, CVSPLog& portLog);

    // The port's Telnet COM port engine, which takes bytes that arrive while no application has the port
    // open; none by default.
    void SetTelnetListener(CTelnetStreamListener* receiver) { m_telnet = receiver; }

    bool CreateSocket() override;
    void CloseSocket() override;
    bool CloseConnection() override;
    int SendData(const unsigned char* data, int length) override;
    // The pump polls every pass; a socket that holds nothing is not asked again.
    void PollReceive() override;
    bool IsWriteBlocked() const override { return m_tcp.IsWriteBlocked() || m_datagramUnsent.IsBlocked(); }
    bool IsResolving() const override { return m_tcp.IsResolving() || m_lookup.IsRunning(); }
    void SetMessageSinks(CLinkEventSink* events, CLinkReadiness* readiness) override {
        m_reports.SetSinks(events, readiness);
    }

private:
    bool IsDatagram() const;
    // Reads until reading pauses or the system holds no more.
    void ReadNetwork();
    // A datagram whole: its length, 0 when none waits, -1 when the read failed (reported).
    int ReceiveDatagram();
    // A UDP link first looks its peer up; the link opens once the answer is in.
    bool CreateUdp();
    void OpenUdp(int lookupError);
    // Takes the UDP peer's new address; when the lookup failed, the last good address for the same name
    // and port is kept. Returns 0 or the lookup's error.
    int KeepUdpPeer(const std::string& name, int port, int error, const ResolvedAddress& peer);
    bool OpenMulticast(const ResolvedAddress& group);
    bool OpenDatagram(int family, int localPort);
    // Gives up the UDP peer's lookup and closes the datagram socket.
    void CloseDatagram();
    void Deliver(const unsigned char* data, int length);
    // Tells a Telnet port's engine that a new connection's stream begins.
    void StartTelnetStream();
    // A send failed for another reason than a full buffer: the connection is closed and reported.
    void FailSend(int error);
    // Opening the link failed.
    bool Fail(int error);
    bool FailClosingDatagram(int error);

    // TcpLink::Stream
    void Connected() override;
    void Accepted(const std::string& remoteAddress) override;
    void BytesWaiting() override { ReadNetwork(); }
    void SendResumed() override { m_reports.Ready(); }
    void SendFailed(int error) override { FailSend(error); }

    // NonBlockingSocket::Events of the datagram socket.
    void ReadyToRead() override { ReadNetwork(); }
    void ReadyToSend() override;

    CLinkedPort& m_port;
    const PortSettings& m_settings;
    CLinkReports m_reports;
    CDataTrace m_trace;
    TcpLink m_tcp;
    CTelnetStreamListener* m_telnet = nullptr;
    NonBlockingSocket m_datagram{this};
    // The UDP peer as last resolved, and the name and port it was resolved from: datagrams go there
    // without asking the resolver again, which could stall the whole program for each one.
    ResolvedAddress m_udpPeer;
    std::string m_udpPeerName;
    int m_udpPeerPort = -1;
    SendBuffer m_datagramUnsent{m_datagram, &m_udpPeer};
    std::vector<unsigned char> m_receiveBuffer;
    // The link's latest opening failed (told at once when the lookup needed no name server).
    bool m_openFailed = false;
    CVSPLog& m_programLog;
    // Last, so that a lookup in flight is given up before anything its answer would use goes.
    CAddressLookup m_lookup;
};
