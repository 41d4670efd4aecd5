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
// pseudo-terminal cannot do (line format, modem lines, BREAK). Whoever may open the port may connect, and
// nobody else: the socket gets the port's own group and mode (0600, or 0660 for the port group of a
// gateway). Each client sends fixed-size messages; one that sends anything else, too many at once, or does
// not take its answers is dropped, and the port does not notice.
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

    // At most this many clients at once; more are turned away as they come.
    static constexpr std::size_t MaxClients = 64;

private:
    struct State;
    explicit CLineControlEndpoint(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};
