// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortRules.h"

// Texts the engine shows to the user, in English. A window layer that shows another language maps them.
namespace engine_text {

inline constexpr const char* JobInProgress = "There is a job in progress.";
inline constexpr const char* SelectPort = "Please select a virtual port.";
inline constexpr const char* SelectCheckbox = "Please select a checkbox to delete.";
inline constexpr const char* InvalidVspId = "[Error] Invalid VSP ID.";
inline constexpr const char* NoFreePortName = "No free port name is left: COM1 to COM256 are all taken.";
inline constexpr const char* InsufficientMemory = "[Error] Insufficient memory.";
inline constexpr const char* ConfirmDeleteChecked =
    "You can't delete a virtual port which is opened.\r\n\r\nAre you sure to delete all checked virtual "
    "ports?";
inline constexpr const char* ConfirmDeleteAll = "Are you sure to delete all virtual ports?";
inline constexpr const char* CreatingPort = "Creating the virtual port.";
inline constexpr const char* DeletingPort = "Deleting the virtual port.";
inline constexpr const char* ClosingProgram = "Closing the program.";
inline constexpr const char* WaitingForConnectionEnd = "Waiting for the connection is being terminated.";
inline constexpr const char* StrictBaudRateFailed = "Fail to call SetStrictBaudRate function.";
inline constexpr const char* AlreadyStopped =
    "The port is already stopped or in waiting state for closing TCP/IP socket.";
inline constexpr const char* AlreadyStarted = "The port is already started.";
inline constexpr const char* SocketNotClosed = "TCP/IP socket is not in closed state.";
inline constexpr const char* NoSuchPort = "There is no such virtual port.";
inline constexpr const char* BypassWithItself = "A virtual port can't be paired with itself.";
inline constexpr const char* StoreFreeAgain = "The store file is free again: the stored ports are loaded.";

using port_rules::DuplicatedLocalPort;
using port_rules::EnterHost;
using port_rules::SslWithUdp;
using port_rules::TelComWithSsl;
using port_rules::TelComWithUdp;

// Labels of the network state column.
inline constexpr const char* NotConnected = "[Not Connected]";
inline constexpr const char* SslConnected = "[SSL:Connected]";
inline constexpr const char* Connected = "[Connected]";
inline constexpr const char* Connecting = "[Connecting]";
inline constexpr const char* SslListening = "[SSL:Listening]";
inline constexpr const char* Listening = "[Listening]";
inline constexpr const char* SslConnecting = "[SSL:Connecting]";

} // namespace engine_text
