// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserMessage.h"

#include "PortNameRules.h"
#include "PortStates.h"

namespace {

// The text of a message without values; nullptr for those filled with values.
const char* FixedText(MessageId id) {
    // Several of these texts equal those of transfer_text byte for byte, so a change to one leaves
    // the other as it was.
    switch (id) {
    case MessageId::JobInProgress:
        return "There is a job in progress.";
    case MessageId::SelectPort:
        return "Please select a virtual port.";
    case MessageId::SelectCheckbox:
        return "Please select a checkbox to delete.";
    case MessageId::InvalidVspId:
        return "[Error] Invalid VSP ID.";
    case MessageId::NoFreePortName:
        return "No free port name is left: COM1 to COM256 are all taken.";
    case MessageId::InsufficientMemory:
        return "[Error] Insufficient memory.";
    case MessageId::ConfirmDeleteChecked:
        // The \r\n pairs are part of the text and reach the console and API as they are.
        return "You can't delete a virtual port which is opened.\r\n\r\nAre you sure to delete all checked "
               "virtual ports?";
    case MessageId::ConfirmDeleteAll:
        return "Are you sure to delete all virtual ports?";
    case MessageId::CreatingPort:
        return "Creating the virtual port.";
    case MessageId::LookingUpHosts:
        return "Looking up the hosts of the virtual ports.";
    case MessageId::DeletingPort:
        return "Deleting the virtual port.";
    case MessageId::ClosingProgram:
        return "Closing the program.";
    case MessageId::WaitingForConnectionEnd:
        return "Waiting for the connection is being terminated.";
    case MessageId::StrictBaudRateFailed:
        return "Fail to call SetStrictBaudRate function.";
    case MessageId::AlreadyStopped:
        return "The port is already stopped or in waiting state for closing TCP/IP socket.";
    case MessageId::AlreadyStarted:
        return "The port is already started.";
    case MessageId::SocketNotClosed:
        return "TCP/IP socket is not in closed state.";
    case MessageId::NoSuchPort:
        return "There is no such virtual port.";
    case MessageId::BypassWithItself:
        return "A virtual port can't be paired with itself.";
    case MessageId::StoreFreeAgain:
        return "The store file is free again: the stored ports are loaded.";
    case MessageId::NoConnection:
        return "The port has no connection to close.";
    case MessageId::EnterHost:
        return "Please enter host IP address/name.";
    case MessageId::DuplicatedLocalPort:
        return "The local port number is duplicated.";
    case MessageId::TelComWithUdp:
        return "Telnet COM Port Control(RFC2217) option can't use with UDP.";
    case MessageId::TelComWithSsl:
        return "Telnet COM Port Control(RFC2217) option can't use with SSL.";
    case MessageId::SslWithUdp:
        return "SSL can't use with UDP.";
    case MessageId::SslWithTelCom:
        return "SSL can\u2019t use with Telnet COM Port Control(RFC2217) option.";
    case MessageId::ListenAddressNotNumeric:
        return "Please enter the listen address as an IPv4 or IPv6 address, or leave it empty to listen on "
               "every address.";
    case MessageId::ListenAddressNotServerType:
        return "The listen address must be an IPv4 address for an IPv4 server and an IPv6 address for an "
               "IPv6 server.";
    case MessageId::ListenAddressNotHostType:
        return "The listen address and the host address must both be IPv4 or both be IPv6.";
    case MessageId::TlsTrustNotChoice:
        return "The TLS trust is empty (the server is not verified), \"system\" (the system's trust store) "
               "or "
               "the full path of a CA file.";
    case MessageId::NotOurFile:
        return "It is not a file for the Tolvex.";
    case MessageId::FileDamaged:
        return "The file is damaged.";
    case MessageId::ParseFailed:
        return "FAIL to parse_vsp_data";
    case MessageId::ReplaceQuestion:
        return "If you want to delete existent virtual port then \"Yes\" button.\r\n\r\nOtherwise click "
               "\"No\" button.";
    case MessageId::PortInUse:
        return "You can't delete a virtual port which is using now.\r\n\r\nPlease try again after stop using "
               "it.";
    case MessageId::ScriptError:
        return "Script Error.";
    case MessageId::DuplicatedPortName:
        return "The virtual port number is duplicated.";
    case MessageId::EntryCountMismatch:
        return "The number of ports in the file does not match the number its header gives.";
    case MessageId::StoreNotWritten:
        return "The store could not be written; no port was changed.";
    case MessageId::NoPortToBackUp:
        return "There is no port to back up; no file was written.";
    case MessageId::NoComSection:
        return "The script has no [COM section; no port was made.";
    case MessageId::FarEndWithoutTelCom:
        return "The far-end line format is sent only over Telnet COM Port Control(RFC2217): switch it on, or "
               "leave the line format to the converter.";
    // Each id listed here is filled with values by FilledText, which EnglishText calls on this
    // nullptr.
    case MessageId::AsItIs:
    case MessageId::PortNameNotKept:
    case MessageId::PortNameNotNew:
    case MessageId::TextNotPlain:
    case MessageId::TextTooLong:
    case MessageId::PortLimit:
    case MessageId::NoFreeNameFor:
    case MessageId::PortTooLong:
    case MessageId::LocalPortClash:
    case MessageId::PortsMadeAs:
    case MessageId::ScriptValueReplaced:
        return nullptr;
    }
    // Reached only for a value outside the enumerators, such as one cast from an int; FilledText
    // then gives its args[0] through its default case.
    return nullptr;
}

std::string FilledText(const UserMessage& message) {
    // A missing argument reads as an empty string, so a message with too few args gives text with
    // gaps instead of failing.
    const auto arg = [&message](std::size_t index) {
        return index < message.args.size() ? message.args[index] : std::string();
    };
    switch (message.id) {
    case MessageId::PortNameNotKept:
        return port_name::Refusal(arg(0));
    case MessageId::PortNameNotNew:
        // The upper bound comes from VspIdCount, and the refused name is quoted in the form
        // port_name::Shown gives it.
        return "A new port is named COM1 to COM" + std::to_string(VspIdCount) + ", not \"" +
               port_name::Shown(arg(0)) + "\".";
    case MessageId::TextNotPlain:
        return "The " + arg(0) + " may not hold control characters (such as NUL, line feeds or escapes).";
    case MessageId::TextTooLong:
        return "The " + arg(0) + " may have at most " + arg(1) + " bytes.";
    case MessageId::ScriptValueReplaced:
        // Example: args "Baud", "7", "50", "921600", "9600" give "Baud=7 is not in 50 to 921600;
        // the port takes 9600."
        return arg(0) + "=" + arg(1) + " is not in " + arg(2) + " to " + arg(3) + "; the port takes " +
               arg(4) + ".";
    case MessageId::PortLimit:
        // Shown in every language as it is.
        return "최대 가상포트 개 수 : " + arg(0) + "\r\n현재 가상포트 개 수 : " + arg(1) +
               "\r\n추가될 가상포트 개 수" + arg(2) + "\r\n\r\n최대 가상포트 개 수를 초과 합니다.";
    case MessageId::NoFreeNameFor:
        return "No free COM name is left for " + arg(0) + ".";
    case MessageId::PortTooLong:
        return "The settings of " + arg(0) + " are too long for a backup file (at most 2048 bytes per port).";
    case MessageId::LocalPortClash:
        // Builds on DuplicatedLocalPort's fixed text, the port name in brackets before it: "[COM3]
        // The local port number is duplicated."
        return "[" + arg(0) + "] " + FixedText(MessageId::DuplicatedLocalPort);
    case MessageId::PortsMadeAs: {
        std::string lines;
        // Arguments are taken two at a time, and an odd last one is ignored. Example: "COM3",
        // "COM5", "COM4", "COM6" give two lines joined by "\n", the first "COM3 of the file is
        // made as COM5".
        for (std::size_t pair = 0; pair + 1 < message.args.size(); pair += 2)
            lines += (lines.empty() ? "" : "\n") + arg(pair) + " of the file is made as " + arg(pair + 1);
        return lines;
    }
    default:
        // AsItIs and any id without its own case give args[0], or an empty string when there is
        // none.
        return arg(0);
    }
}

} // namespace

std::string EnglishText(const UserMessage& message) {
    const char* fixed = FixedText(message.id);
    // The fixed text is taken first, and only an id without one is filled with values.
    std::string text = fixed ? std::string(fixed) : FilledText(message);
    if (message.section && message.section->line == 0)
        return message.section->portName + ": " + text;
    if (message.section)
        return "[" + message.section->portName + "] line " + std::to_string(message.section->line) + ": " +
               text;
    return text;
}

std::vector<std::string> EnglishTexts(const std::vector<UserMessage>& messages) {
    std::vector<std::string> texts;
    for (const UserMessage& message : messages)
        texts.push_back(EnglishText(message));
    return texts;
}
