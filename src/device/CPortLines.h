// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CLineControlEndpoint.h"
#include "SerialLine.h"

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

// The line format an application set through the serial preload library.
struct ApplicationFormat {
    int dataBits = 8;
    serial::Parity parity = serial::Parity::None;
    serial::StopBits stopBits = serial::StopBits::One;
    bool rtsCtsFlow = false;
    bool operator==(const ApplicationFormat&) const = default;
};

// What a port's application set or reads through its line-control endpoint that the pseudo-terminal
// itself cannot hold: the line format it asked for, the DTR and RTS levels it wants, the modem inputs the
// far end shows it, how often each input changed, and who waits for a change. Not thread-safe: its port
// calls it with its own lock held.
class CPortLines {
public:
    using ClientId = CLineControlEndpoint::ClientId;

    // What answering a request needs from the port; called from within Handle.
    class Port {
    public:
        virtual ~Port() = default;
        virtual void TakeApplicationFormat(const ApplicationFormat& format) = 0;
        // DtrWanted or RtsWanted changed.
        virtual void TakeApplicationOutputs() = 0;
        // `durationMs` > 0 a timed break, -1 on until cleared, 0 off.
        virtual void TakeBreak(int durationMs) = 0;
        // TIOCM_DTR and TIOCM_RTS as the port drives them now.
        virtual int OutputLines() = 0;
    };

    // The endpoint for the port device at `devicePath`, served at `endpointPath` on the thread of
    // `readiness`; nullptr with errno set when it cannot be served.
    static std::unique_ptr<CPortLines> Open(const std::filesystem::path& endpointPath,
                                            const std::string& devicePath,
                                            std::shared_ptr<CReadinessSet> readiness,
                                            CLineControlEndpoint::Handler& handler);

    // The endpoint path of a port link: ".<name>.lines" beside it.
    static std::filesystem::path EndpointOf(const std::filesystem::path& link);

    void Handle(ClientId client, const tolvex_line_message& request, Port& port);
    void ClientGone(ClientId client);

    // The modem inputs (TIOCM_CTS, TIOCM_DSR, TIOCM_CAR, TIOCM_RNG) the application reads: changes are
    // counted and wake those who wait for them.
    void SetInputs(int lines);
    int Inputs() const { return m_inputs; }

    const std::optional<ApplicationFormat>& Format() const { return m_format; }
    bool DtrWanted() const { return m_dtrWanted; }
    bool RtsWanted() const { return m_rtsWanted; }
    // The application let go of the port: the next one starts with DTR and RTS raised. The line format
    // stays with the port, as on a physical port, for the next application and the converter.
    void ResetForNextApplication();

private:
    explicit CPortLines(std::unique_ptr<CLineControlEndpoint> endpoint);
    void Answer(ClientId client, const tolvex_line_message& request, int status,
                std::array<int, 5> values = {});

    std::unique_ptr<CLineControlEndpoint> m_endpoint;
    std::optional<ApplicationFormat> m_format;
    bool m_dtrWanted = true;
    bool m_rtsWanted = true;
    int m_inputs = 0;
    // Changes of CTS, DSR, RI and DCD, in the order of the kernel's counter structure.
    std::array<int, 4> m_counts{};
    std::map<ClientId, int> m_waiters; // client -> the lines it waits for
};
