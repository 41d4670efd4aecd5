// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the file fuzzers share: a failed property ends the run with the input kept, and port records are
// compared by the fields a backup file or script carries.

#include "CVSPDataBasic.h"
#include "TemporaryDirectory.h"

#include <cstdio>
#include <string>

// A folder of the run's own for the files a fuzzer writes, removed at the end.
inline const std::filesystem::path& FuzzFolder() {
    static const TemporaryDirectory folder;
    return folder.Path();
}

inline void Fail(const std::string& what) {
    std::fprintf(stderr, "property broken: %s\n", what.c_str());
    __builtin_trap();
}

inline void Expect(bool holds, const std::string& what) {
    if (!holds)
        Fail(what);
}

// The fields a backup file keeps, as one text, so that two records compare and a difference shows.
inline std::string BackupFields(const CVSPDataBasic& port) {
    std::string text;
    auto add = [&](const char* name, const std::string& value) {
        text += std::string(name) + "=" + value + ";";
    };
    add("PortName", port.PortName);
    add("PortComments", port.PortComments);
    add("BypassPortName", port.BypassPortName);
    add("PeerName", port.PeerName);
    add("LocalAddr", port.LocalAddr);
    for (const auto& [name, value] : {std::pair{"SSLUse", long(port.SSLUse)},
                                      {"LogData", long(port.LogData)},
                                      {"LogSystem", long(port.LogSystem)},
                                      {"Sync", long(port.Sync)},
                                      {"Bypass", long(port.Bypass)},
                                      {"TelComUse", long(port.TelComUse)},
                                      {"VspMode", long(port.VspMode)},
                                      {"TcpServerType", long(port.TcpServerType)},
                                      {"PeerIp", long(static_cast<int32_t>(port.PeerIp))},
                                      {"PeerPort", long(port.PeerPort)},
                                      {"LocalPort", long(port.LocalPort)},
                                      {"StrictBaudrate", long(port.StrictBaudrate)},
                                      {"FarEndDataBits", long(port.FarEndDataBits)},
                                      {"FarEndParity", long(port.FarEndParity)}})
        add(name, std::to_string(value));
    return text;
}
