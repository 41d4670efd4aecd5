// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CliCommand.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// `tolvex run [--] PROGRAM [ARGS...]`: PROGRAM takes the place of this process with the serial preload
// library added to LD_PRELOAD, so that it gets line format, modem lines and BREAK on Tolvex ports; its exit
// code is the command's. 127 when PROGRAM is not found, 126 when it cannot be run, 1 when the library is
// missing.
class CRunCommand : public CliCommand {
public:
    bool Parse(CliArguments& arguments) override;
    int Run() override;

    // The library beside the program (a build) or in the package's library folder; nothing when neither
    // holds it.
    static std::optional<std::filesystem::path> PreloadLibrary();
    // LD_PRELOAD with the library appended to what `current` (may be null) already loads.
    static std::string PreloadList(const char* current, const std::string& library);

private:
    std::vector<std::string> m_program;
};
