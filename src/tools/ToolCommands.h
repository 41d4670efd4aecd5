// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// The fixed command lines the install tools start, as argument vectors.

// "vspdxp_install.exe /u"
std::vector<std::string> DriverRemovalCommand();
// vspdxp_install.exe /c followed by the installed data folder of Tolvex.
std::vector<std::string> DriverInstallCommand();
// regsvr32.exe with <folder>/vsport.dll, then /u.
std::vector<std::string> ControlUnregistrationCommand(const std::string& folder);
// regsvr32.exe with <folder>/vsport.dll.
std::vector<std::string> ControlRegistrationCommand(const std::string& folder);

// The folder a tool was given as its first argument; empty when it was given none.
std::string FolderArgument(int argc, char** argv);
