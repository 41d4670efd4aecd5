// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComPortCommand.h"

#include "TelnetProtocol.h"

// Commands 1 to 5, 10 and 11 are built; 6, 7 and anything else give an empty vector.
std::vector<unsigned char> BuildComPortCommand(int command, uint32_t value32, uint8_t value8) {
    const bool setting = command >= telnet::COM_SET_BAUDRATE && command <= telnet::COM_SET_CONTROL;
    const bool mask = command == telnet::COM_SET_LINESTATE_MASK || command == telnet::COM_SET_MODEMSTATE_MASK;
    if (!setting && !mask)
        return {};
    std::vector<unsigned char> bytes{telnet::IAC, telnet::SB, telnet::OPTION_COM_PORT,
                                     static_cast<unsigned char>(command)};
    // Escaped, a rate such as 65535 can neither end the command early nor run it into the bytes after it.
    if (command == telnet::COM_SET_BAUDRATE) {
        // Most significant byte first: 9600 is 0x2580, sent as 00 00 25 80.
        const unsigned char rate[] = {
            static_cast<unsigned char>(value32 >> 24), static_cast<unsigned char>(value32 >> 16),
            static_cast<unsigned char>(value32 >> 8), static_cast<unsigned char>(value32)};
        telnet::AppendEscaped(bytes, rate, sizeof rate);
    } else {
        // Every other accepted command sends only value8; value32 is ignored.
        telnet::AppendEscaped(bytes, &value8, 1);
    }
    // The closing IAC SE is added after escaping, so that pair stays single and ends the command.
    bytes.push_back(telnet::IAC);
    bytes.push_back(telnet::SE);
    return bytes;
}
