// SPDX-License-Identifier: GPL-3.0-or-later
#include "CCreationRequests.h"

#include "CControlServer.h"
#include "CPortEngine.h"
#include "CTakenPortNames.h"
#include "CUserNotifier.h"
#include "CVSPDataBasic.h"
#include "ErrorText.h"
#include "PortRules.h"
#include "UserMessage.h"

// Handlers are registered even when the socket or block is unusable, and the problem is shown
// once. Both kinds use Payload::None, so a datagram carrying a payload is dropped.
CCreationRequests::CCreationRequests(CPortEngine& engine, CControlServer& server, CSharedCreationBlock& block,
                                     const CTakenPortNames& names, CUserNotifier& notifier)
    : m_engine(engine), m_server(server), m_names(names), m_notifier(notifier), m_block(block) {
    if (!m_server.IsListening())
        m_notifier.ShowError(
            UserMessage::AsItIs(m_server.SocketPath().string() + ": " + SystemErrorText(m_server.Error())));
    if (!m_block.IsReady())
        m_notifier.ShowError(
            UserMessage::AsItIs(m_block.ObjectName() + ": " + SystemErrorText(m_block.Error())));
    m_server.Handle(LowestFreeNumberMessage, CControlServer::Payload::None,
                    [this](const ControlMessage& request) { AnswerLowestFreeNumber(request); });
    m_server.Handle(CreatePortMessage, CControlServer::Payload::None,
                    [this](const ControlMessage&) { CreateFromBlock(); });
}

// The reply carries the number in wParam, 0 when no name is free; a failed send is shown to the
// user.
void CCreationRequests::AnswerLowestFreeNumber(const ControlMessage& request) {
    const int number = m_names.FreeNameTable().LowestFreeNumber();
    const int error = m_server.Reply(request, LowestFreeNumberMessage, static_cast<uint32_t>(number), 0);
    if (error != 0)
        m_notifier.ShowError(UserMessage::AsItIs(SystemErrorText(error)));
}

// An unready block or a failed read ignores the request silently.
void CCreationRequests::CreateFromBlock() {
    if (!m_block.IsReady())
        return;
    const std::optional<creation_block::Bytes> block = m_block.Read();
    if (!block)
        return;
    // The block is looked at once for the host name it may need; the name server is asked off the event
    // loop, and the port is made with the answer.
    std::string host;
    CVSPDataBasic probe;
    // FillRecord calls the callback only for a host name; it is recorded here, and 0 is returned
    // as the address for this trial fill only. With no host, the port is made at once with no peer
    // address and no error.
    creation_block::FillRecord(*block, probe, [&host](const std::string& name) {
        host = name;
        return 0u;
    });
    if (host.empty())
        return CreatePort(*block, 0, 0);
    // The rules come first, as on every other surface: a port they refuse is not worth asking a name
    // server about.
    probe.PortName = m_names.FreeNameTable().LowestFreeName();
    if (const CommandResult valid = m_engine.ValidatePort(probe); !valid)
        return m_notifier.ShowError(valid.message);
    AddressQuery query;
    query.host = host;
    // The block's bytes are copied into the callback, so a later request that rewrites the shared
    // block cannot change this port. On a lookup error, peer 0 and the error go on to CreatePort,
    // which refuses.
    m_lookups.Start(query, [this, bytes = *block](int error, const ResolvedAddress& address) {
        CreatePort(bytes, error == 0 ? Ipv4AddressOf(address) : 0, error);
    });
}

// The name is chosen when the port is made, not when it was requested, so a name taken during the
// lookup is not reused. A false return from the callback aborts creation after showing why.
// Comments are cleared before the block fills the record.
void CCreationRequests::CreatePort(const creation_block::Bytes& block, uint32_t peerIp, int hostError) {
    const CommandResult made = m_engine.CreateRequestedPort([&](CVSPDataBasic& record) {
        record.PortName = m_names.FreeNameTable().LowestFreeName();
        if (record.PortName.empty()) {
            m_notifier.ShowError(MessageId::NoFreePortName);
            return false;
        }
        if (hostError != 0) {
            m_notifier.ShowError(port_rules::UnknownHostRefusal(record.PortName, hostError));
            return false;
        }
        record.PortComments.clear();
        creation_block::FillRecord(block, record, [peerIp](const std::string&) { return peerIp; });
        return true;
    });
    // Only a refusal that carries a message is shown here.
    if (!made && !made.message.Empty())
        m_notifier.ShowError(made.message);
}
