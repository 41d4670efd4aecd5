// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortLines.h"

#include <cerrno>
#include <sys/ioctl.h>

namespace {

// Only these bits are kept as inputs, waited for or reported.
constexpr int InputLines = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR;
constexpr int OutputLines = TIOCM_DTR | TIOCM_RTS;
// The counter of each input line, in the kernel's order: CTS, DSR, RI, DCD.
constexpr int CountedLines[] = {TIOCM_CTS, TIOCM_DSR, TIOCM_RNG, TIOCM_CAR};

std::optional<ApplicationFormat> FormatOf(const tolvex_line_message& request) {
    // value[0] to value[3] are data bits, parity, stop bits and RTS/CTS flow; parity is accepted
    // anywhere from None to Space, so {7, Even, Two, 1} passes and 9 data bits do not.
    const int dataBits = request.value[0];
    const int parity = request.value[1];
    const int stopBits = request.value[2];
    const auto lowest = static_cast<int>(serial::Parity::None);
    const auto highest = static_cast<int>(serial::Parity::Space);
    const bool valid = dataBits >= 5 && dataBits <= 8 && parity >= lowest && parity <= highest &&
                       (stopBits == static_cast<int>(serial::StopBits::One) ||
                        stopBits == static_cast<int>(serial::StopBits::Two));
    if (!valid)
        return std::nullopt;
    return ApplicationFormat{dataBits, static_cast<serial::Parity>(parity),
                             static_cast<serial::StopBits>(stopBits), request.value[3] != 0};
}

} // namespace

std::unique_ptr<CPortLines> CPortLines::Open(const std::filesystem::path& endpointPath,
                                             const std::string& devicePath,
                                             std::shared_ptr<CReadinessSet> readiness,
                                             CLineControlEndpoint::Handler& handler) {
    std::unique_ptr<CLineControlEndpoint> endpoint =
        CLineControlEndpoint::Open(endpointPath, devicePath, std::move(readiness), handler);
    if (!endpoint)
        return nullptr;
    return std::unique_ptr<CPortLines>(new CPortLines(std::move(endpoint)));
}

std::filesystem::path CPortLines::EndpointOf(const std::filesystem::path& link) {
    // Built in the link's own directory from its file name, so two links there get two endpoints.
    return link.parent_path() /
           (TOLVEX_LINE_ENDPOINT_PREFIX + link.filename().string() + TOLVEX_LINE_ENDPOINT_SUFFIX);
}

CPortLines::CPortLines(std::unique_ptr<CLineControlEndpoint> endpoint) : m_endpoint(std::move(endpoint)) {}

void CPortLines::Answer(ClientId client, const tolvex_line_message& request, int status,
                        std::array<int, 5> values) {
    // The answer echoes the request's op; values not given stay zero.
    tolvex_line_message answer{TOLVEX_LINE_MAGIC, request.op, status, {}};
    for (std::size_t i = 0; i < values.size(); ++i)
        answer.value[i] = values[i];
    m_endpoint->Send(client, answer);
}

void CPortLines::Handle(ClientId client, const tolvex_line_message& request, Port& port) {
    switch (request.op) {
    case TOLVEX_LINE_GET_FORMAT:
        // The fifth value 1 tells a set format from none, which is answered all zero.
        if (m_format)
            Answer(client, request, 0,
                   {m_format->dataBits, static_cast<int>(m_format->parity),
                    static_cast<int>(m_format->stopBits), m_format->rtsCtsFlow ? 1 : 0, 1});
        else
            Answer(client, request, 0);
        return;
    case TOLVEX_LINE_SET_FORMAT: {
        const std::optional<ApplicationFormat> format = FormatOf(request);
        if (format) {
            m_format = format;
            port.TakeApplicationFormat(*format);
        }
        // An invalid format leaves the current one and is answered EINVAL.
        Answer(client, request, format ? 0 : EINVAL);
        return;
    }
    case TOLVEX_LINE_SET_LINES: {
        const int levels = request.value[0];
        // Only DTR and RTS in the mask are taken: levels TIOCM_DTR with mask DTR and RTS wants DTR
        // raised and RTS lowered.
        const int mask = request.value[1] & OutputLines;
        if (mask & TIOCM_DTR)
            m_dtrWanted = (levels & TIOCM_DTR) != 0;
        if (mask & TIOCM_RTS)
            m_rtsWanted = (levels & TIOCM_RTS) != 0;
        if (mask)
            port.TakeApplicationOutputs();
        // A set is answered like a get, with the lines as they now are.
        [[fallthrough]];
    }
    case TOLVEX_LINE_GET_LINES:
        // Outputs come from the port as it drives them, not from the levels wanted.
        Answer(client, request, 0, {(port.OutputLines() & OutputLines) | m_inputs});
        return;
    case TOLVEX_LINE_WAIT_LINES:
        // Replaces any earlier wait of this client. The answer only acknowledges it; SetInputs
        // later sends a second WAIT_LINES message when a watched line changes.
        m_waiters[client] = request.value[0] & InputLines;
        Answer(client, request, 0);
        return;
    case TOLVEX_LINE_GET_COUNTS:
        Answer(client, request, 0, {m_counts[0], m_counts[1], m_counts[2], m_counts[3]});
        return;
    case TOLVEX_LINE_BREAK:
        // Any negative duration is passed on as -1, on until cleared.
        port.TakeBreak(request.value[0] < 0 ? -1 : request.value[0]);
        Answer(client, request, 0);
        return;
    default:
        Answer(client, request, EINVAL);
        return;
    }
}

void CPortLines::ClientGone(ClientId client) {
    m_waiters.erase(client);
}

void CPortLines::SetInputs(int lines) {
    // Only input bits are compared, and m_inputs is updated even when nothing changed.
    const int changed = (m_inputs ^ lines) & InputLines;
    m_inputs = lines & InputLines;
    if (changed == 0)
        return;
    for (std::size_t i = 0; i < m_counts.size(); ++i)
        if (changed & CountedLines[i])
            ++m_counts[i];
    // A waiter is woken once and forgotten; to wait again it must send a new request.
    for (auto waiter = m_waiters.begin(); waiter != m_waiters.end();) {
        if (waiter->second & changed) {
            m_endpoint->Send(waiter->first,
                             tolvex_line_message{TOLVEX_LINE_MAGIC, TOLVEX_LINE_WAIT_LINES, 0, {}});
            waiter = m_waiters.erase(waiter);
        } else {
            ++waiter;
        }
    }
}

void CPortLines::ResetForNextApplication() {
    // The line format is not reset here.
    m_dtrWanted = m_rtsWanted = true;
}
