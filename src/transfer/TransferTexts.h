// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Texts of backup files and scripts, in English; a window that shows another language maps them.
namespace transfer_text {

inline constexpr const char* NotOurFile = "It is not a file for the Tolvex.";
inline constexpr const char* FileDamaged = "The file is damaged.";
inline constexpr const char* ParseFailed = "FAIL to parse_vsp_data";
// Filled with the port limit, the listed ports and the ports to be added; shown in every language.
inline constexpr const char* PortLimitFormat =
    "최대 가상포트 개 수 : %d\r\n현재 가상포트 개 수 : %d\r\n추가될 가상포트 개 수%d\r\n\r\n최대 가상포트 개 "
    "수를 초과 합니다.";
inline constexpr const char* ReplaceQuestion =
    "If you want to delete existent virtual port then \"Yes\" button.\r\n\r\nOtherwise click \"No\" button.";
inline constexpr const char* PortInUse =
    "You can't delete a virtual port which is using now.\r\n\r\nPlease try again after stop using it.";
inline constexpr const char* ScriptError = "Script Error.";
inline constexpr const char* DuplicatedPortName = "The virtual port number is duplicated.";

// Refusals of cases the file format leaves open.
inline constexpr const char* EntryCountMismatch =
    "The number of ports in the file does not match the number its header gives.";
inline constexpr const char* NoFreeNameFormat = "No free COM name is left for %s.";
inline constexpr const char* StoreNotWritten = "The store could not be written; no port was changed.";
// A job that found nothing to do, said on the command line and over the API alike.
inline constexpr const char* NoPortToBackUp = "There is no port to back up; no file was written.";
inline constexpr const char* NoComSection = "The script has no [COM section; no port was made.";
inline constexpr const char* PortTooLongFormat =
    "The settings of %s are too long for a backup file (at most 2048 bytes per port).";

} // namespace transfer_text
