// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CReadinessSet.h"
#include "LineControlWire.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

// The Unix stream socket beside a port's link through which the serial preload library asks for what a
// pseudo-terminal cannot do (line format, modem lines, BREAK). Only a process that holds the port open is
// served: each request comes with a descriptor of the port (SCM_RIGHTS), which the endpoint looks at and
// closes. Whoever cannot open the port (another user, or anyone while the application holding it keeps it
// exclusive with TIOCEXCL) has no such descriptor to pass. The socket has the port's own group and mode
// (0600, or 0660 for the port group of a gateway), so that nobody else even connects.
//
// Each client sends fixed-size messages. One that sends anything else, a request without the port's
// descriptor, too many at once, no whole request within IdleLimitMs (unless it waits for a line change), or
// does not take its answers is dropped, and the port does not notice.
//
// Made and closed on any thread; the handler runs on the thread of the readiness set, never with the
// endpoint's lock held.
class CLineControlEndpoint {
public:
    using ClientId = std::uint64_t;

    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void OnLineRequest(ClientId client, const tolvex_line_message& request) = 0;
        virtual void OnLineClientGone(ClientId client) = 0;
    };

    // Serves at `path`, in place of a socket a dead run left there (never of anything else), with the
    // access of the port device at `devicePath`. nullptr with errno set when the socket cannot be made.
    // The handler outlives the endpoint: a turn already running on the set's thread may still call it.
    static std::unique_ptr<CLineControlEndpoint> Open(const std::filesystem::path& path,
                                                      const std::string& devicePath,
                                                      std::shared_ptr<CReadinessSet> readiness,
                                                      Handler& handler);
    ~CLineControlEndpoint();
    CLineControlEndpoint(const CLineControlEndpoint&) = delete;
    CLineControlEndpoint& operator=(const CLineControlEndpoint&) = delete;

    // Sends one message; a client that cannot take it whole at once is dropped.
    void Send(ClientId client, const tolvex_line_message& message);

    // At most this many clients at once, and this many of one user, so that one user's connections never
    // keep the others out; more are turned away as they come.
    static constexpr std::size_t MaxClients = 64;
    static constexpr std::size_t MaxClientsPerUser = 16;
    // How long a client may take to send a whole request, from its connect or its last request.
    static constexpr int IdleLimitMs = 2000;

private:
    struct State;
    explicit CLineControlEndpoint(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};
