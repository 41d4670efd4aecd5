// SPDX-License-Identifier: GPL-3.0-or-later
#include "TelnetProtocol.h"

#include <algorithm>

namespace telnet {

namespace {

struct NamedOption {
    int option;
    const char* name;
};

// Searched front to back; options absent here, such as OPTION_BINARY, are shown by number.
constexpr NamedOption OptionNames[] = {
    {OPTION_ECHO, "ECHO"},
    {OPTION_SUPPRESS_GO_AHEAD, "SUPPRESS GO AHEAD"},
    {OPTION_STATUS, "STATUS"},
    {OPTION_TIMING_MARK, "TIMING MARK"},
    {OPTION_TERMINAL_TYPE, "TERMINAL TYPE"},
    {OPTION_WINDOW_SIZE, "WINDOW SIZE"},
    {OPTION_TERMINAL_SPEED, "TERMINAL SPEED"},
    {OPTION_REMOTE_FLOW_CONTROL, "REMOTE FLOW CONTROL"},
    {OPTION_LINE_MODE, "LINE MODE"},
    {OPTION_ENVIRONMENT_VARIABLE, "ENVIRONMENT VARIABLE"},
    {OPTION_COM_PORT, "COM-PORT-OPTION"},
};

} // namespace

// Example: 44 gives "COM-PORT-OPTION", 0 gives "0".
std::string OptionName(int option) {
    for (const NamedOption& named : OptionNames)
        if (named.option == option)
            return named.name;
    return std::to_string(option);
}

// Copies each run between 0xFF bytes in one insert and writes every 0xFF as two: 01 FF 02 becomes
// 01 FF FF 02, and zero length appends nothing.
void AppendEscaped(std::vector<unsigned char>& out, const unsigned char* data, std::size_t length) {
    const unsigned char* const end = data + length;
    for (const unsigned char* from = data; from < end;) {
        const unsigned char* const iac = std::find(from, end, IAC);
        out.insert(out.end(), from, iac);
        if (iac == end)
            return;
        out.push_back(IAC);
        out.push_back(IAC);
        // Resumes after the single input 0xFF already written twice.
        from = iac + 1;
    }
}

} // namespace telnet
