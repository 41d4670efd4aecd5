// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressResolver.h"
#include "CAddressLookup.h"
#include "CDataTrace.h"
#include "CLinkReports.h"
#include "CPortLink.h"
#include "CTolSock.h"

#include <string>
#include <vector>

class CVSPDataBasic;
class CVSPLog;

// A port's plain network link: TCP client, TCP server (one client at a time) or UDP. It reports every
// change of the link to the engine, queues received bytes for the virtual port and sends what the data
// pump gives it, keeping what the system refuses for the next writable notification.
class CNormalSocket : public CPortLink {
public:
    // The most a TCP link takes in one SendData, and so the most that can wait for the system; a UDP link
    // takes a datagram whole, up to the largest there is.
    static constexpr int PendingCapacityBytes = 16384;
    static constexpr int LargestDatagramBytes = 65507;
    // Reading pauses while more than this waits for a virtual port that takes network bytes, so the inbound
    // queue stays under ReceivePauseBytes + TcpReadBytes (one datagram more for UDP).
    static constexpr int ReceivePauseBytes = 16384;
    static constexpr int TcpReadBytes = 16384;

    CNormalSocket(CVSPDataBasic& port, CVSPLog& programLog, CVSPLog& portLog);

    // The port's Telnet COM port engine, which takes bytes that arrive while no application has the port
    // open; none by default.
    void SetTelnetReceiver(CTelnetReceiver* receiver) { m_telnet = receiver; }

    bool CreateSocket() override;
    void CloseSocket() override;
    bool CloseConnection() override;
    int SendData(const unsigned char* data, int length) override;
    // The pump polls every pass; a socket that holds nothing is not asked again.
    void PollReceive() override {
        if (m_dataSocket.MayHaveData())
            OnReceive();
    }
    bool IsWriteBlocked() const override { return m_writeBlocked != 0; }
    bool IsResolving() const override { return m_lookup.IsRunning(); }
    void SetMessageSink(CLinkEventSink* sink) override { m_reports.SetSink(sink); }

    // Sends what waits in the pending buffer; returns the pending offset reached.
    int ResumeSend();
    bool HasPendingSend() const { return m_pendingOffset < m_pendingLength; }

    // Notifications of the link's sockets (and the pump's resume-after-pause for OnReceive).
    void OnReceive();
    void OnAccept(CTolSock& listener, int error);
    void OnConnect(int error);
    void OnClose(int error);

private:
    // A client or UDP link first looks its peer up; the link opens once the answer is in.
    bool CreateClient();
    void ConnectTo(int lookupError, const ResolvedAddress& peer);
    bool CreateServer();
    bool CreateUdp();
    void OpenUdp(int lookupError);
    // Takes the UDP peer's new address; when the lookup failed, the last good address for the same name
    // and port is kept. Returns 0 or the lookup's error.
    int KeepUdpPeer(const std::string& name, int port, int error, const ResolvedAddress& peer);
    bool OpenMulticast(const ResolvedAddress& group);
    bool OpenDatagram(int family, int localPort);
    void Deliver(const unsigned char* data, int length);
    // Tells a Telnet port's engine that a new connection's stream begins.
    void StartTelnetStream();
    // Sends from `data` on the data socket (to the UDP peer in UDP mode); the platform's result.
    int SendOnce(const unsigned char* data, int length);
    // Closes the data socket; bytes still pending belonged to that connection and go with it.
    void CloseDataSocket();
    // A send failed for another reason than a full buffer: the connection is closed and reported.
    void FailSend(int error);
    // Opening the link failed.
    bool Fail(int error);
    bool FailClosing(CTolSock& socket, int error);

    CTolSock m_dataSocket{*this};
    CTolSock m_listenSocket{*this};
    CVSPDataBasic& m_port;
    CLinkReports m_reports;
    CTelnetReceiver* m_telnet = nullptr;
    std::vector<unsigned char> m_pending;
    std::vector<unsigned char> m_receiveBuffer;
    int m_pendingLength = 0;
    int m_pendingOffset = 0;
    int m_writeBlocked = 0;
    // The link's latest opening failed (told at once when the lookup needed no name server).
    bool m_openFailed = false;
    // The UDP peer as last resolved, and the name and port it was resolved from: datagrams go there
    // without asking the resolver again, which could stall the whole program for each one.
    ResolvedAddress m_udpPeer;
    std::string m_udpPeerName;
    int m_udpPeerPort = -1;
    CVSPLog& m_programLog;
    CDataTrace m_trace;
    // Last, so that a lookup in flight is given up before anything its answer would use goes.
    CAddressLookup m_lookup;
};
