// SPDX-License-Identifier: GPL-3.0-or-later
#include "ToolCommands.h"

namespace {

constexpr const char* DriverInstaller = "vspdxp_install.exe";
constexpr const char* RegistrationProgram = "regsvr32.exe";

// The folder is used as given: without one the path names vsport.dll at the root.
std::string ControlPath(const std::string& folder) {
    return folder + "/vsport.dll";
}

} // namespace

std::vector<std::string> DriverRemovalCommand() {
    return {DriverInstaller, "/u"};
}

std::vector<std::string> DriverInstallCommand() {
    return {DriverInstaller, "/c", TOLVEX_DATA_FOLDER};
}

std::vector<std::string> ControlUnregistrationCommand(const std::string& folder) {
    return {RegistrationProgram, ControlPath(folder), "/u"};
}

std::vector<std::string> ControlRegistrationCommand(const std::string& folder) {
    return {RegistrationProgram, ControlPath(folder)};
}

std::string FolderArgument(int argc, char** argv) {
    return argc > 1 ? argv[1] : std::string();
}
