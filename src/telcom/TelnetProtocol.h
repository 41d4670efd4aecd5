// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Telnet command bytes and option numbers the engine speaks.
namespace telnet {

constexpr unsigned char IAC = 255;
constexpr unsigned char DONT = 254;
constexpr unsigned char DO = 253;
constexpr unsigned char WONT = 252;
constexpr unsigned char WILL = 251;
constexpr unsigned char SB = 250;
constexpr unsigned char SE = 240;

constexpr int OPTION_BINARY = 0;
constexpr int OPTION_ECHO = 1;
constexpr int OPTION_SUPPRESS_GO_AHEAD = 3;
constexpr int OPTION_STATUS = 5;
constexpr int OPTION_TIMING_MARK = 6;
constexpr int OPTION_TERMINAL_TYPE = 24;
constexpr int OPTION_WINDOW_SIZE = 31;
constexpr int OPTION_TERMINAL_SPEED = 32;
constexpr int OPTION_REMOTE_FLOW_CONTROL = 33;
constexpr int OPTION_LINE_MODE = 34;
constexpr int OPTION_ENVIRONMENT_VARIABLE = 36;
constexpr int OPTION_COM_PORT = 44;

// COM-PORT-OPTION commands a client sends; the access server answers with the command plus 100.
constexpr int COM_SET_BAUDRATE = 1;
constexpr int COM_SET_DATASIZE = 2;
constexpr int COM_SET_PARITY = 3;
constexpr int COM_SET_STOPSIZE = 4;
constexpr int COM_SET_CONTROL = 5;
constexpr int COM_NOTIFY_LINESTATE = 6;
constexpr int COM_NOTIFY_MODEMSTATE = 7;
constexpr int COM_SET_LINESTATE_MASK = 10;
constexpr int COM_SET_MODEMSTATE_MASK = 11;
constexpr int COM_SERVER_ANSWER = 100;

// Lines of COM_NOTIFY_MODEMSTATE, a set bit for a line that is on (the low four bits tell changes).
constexpr unsigned char MODEMSTATE_CTS = 0x10;
constexpr unsigned char MODEMSTATE_DSR = 0x20;
constexpr unsigned char MODEMSTATE_RING = 0x40;
constexpr unsigned char MODEMSTATE_DCD = 0x80;

// Line-state events of COM_NOTIFY_LINESTATE (and its mask).
constexpr unsigned char LINESTATE_OVERRUN_ERROR = 0x02;
constexpr unsigned char LINESTATE_PARITY_ERROR = 0x04;
constexpr unsigned char LINESTATE_FRAMING_ERROR = 0x08;
constexpr unsigned char LINESTATE_BREAK_DETECT = 0x10;

// Values of COM_SET_CONTROL: the flow control, BREAK and the DTR and RTS lines.
constexpr int CONTROL_FLOW_NONE = 1;
constexpr int CONTROL_FLOW_HARDWARE = 3;
constexpr int CONTROL_BREAK_ON = 5;
constexpr int CONTROL_BREAK_OFF = 6;
constexpr int CONTROL_DTR_ON = 8;
constexpr int CONTROL_DTR_OFF = 9;
constexpr int CONTROL_RTS_ON = 11;
constexpr int CONTROL_RTS_OFF = 12;

// Values of SET-STOPSIZE.
constexpr int STOPSIZE_ONE = 1;
constexpr int STOPSIZE_TWO = 2;
constexpr int STOPSIZE_ONE_AND_HALF = 3;

// Subnegotiation commands of TERMINAL-TYPE.
constexpr unsigned char TERMINAL_TYPE_IS = 0;
constexpr unsigned char TERMINAL_TYPE_SEND = 1;

// The option's name as the data log shows it; options without a name are written as their number.
std::string OptionName(int option);

// Appends bytes as they travel inside a Telnet stream: a byte 255 would read as IAC, so it goes doubled,
// in serial data and in subnegotiation values alike.
void AppendEscaped(std::vector<unsigned char>& out, const unsigned char* data, std::size_t length);

} // namespace telnet
