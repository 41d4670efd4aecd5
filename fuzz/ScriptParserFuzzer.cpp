// SPDX-License-Identifier: GPL-3.0-or-later
// The script parser on any bytes, and the staging that follows it. Properties:
// - a refused script stages nothing, and every port of a taken one has a name the store keeps;
// - the ports of a taken script, written out as a script file and read back, are the same ports (where no
//   value holds text the parser would take for a key or a line end);
// - staging that refuses leaves the ports as they were; staging that proceeds leaves no two ports of one
//   name (ignoring case), none on a kept port's name, and no two listening on one local port.

#include "FuzzSupport.h"
#include "PortNameRules.h"
#include "RestoreStaging.h"
#include "ScriptFile.h"

#include <cstdint>
#include <fstream>
#include <set>
#include <vector>

namespace {

const char* const Keys[] = {"Comment=",        "Network=",        "TcpServerType=", "HostAddr=",
                            "HostPort=",       "LocalPort=",      "SSL=",           "RFC2217=",
                            "Sync=",           "BypassPortName=", "Log=",           "StrictBaudrate=",
                            "FarEndDataBits=", "FarEndParity=",   "LocalAddr="};

bool WritableAsValue(const std::string& text) {
    if (text.find('\n') != std::string::npos)
        return false;
    for (const char* key : Keys)
        if (text.find(key) != std::string::npos)
            return false;
    return true;
}

// The section of the port as a script writer would make it, every key on a line of its own; empty when a
// value cannot be written so that it reads back the same.
std::string SectionOf(const CVSPDataBasic& port) {
    for (const std::string* text :
         {&port.PortComments, &port.PeerName, &port.BypassPortName, &port.LocalAddr})
        if (!WritableAsValue(*text))
            return {};
    std::string section = "[" + port.PortName + "]\r\n";
    auto line = [&](const char* key, const std::string& value) {
        section += std::string(key) + value + "\r\n";
    };
    line("Network=", std::to_string(static_cast<int>(port.VspMode)));
    line("TcpServerType=", std::to_string(static_cast<int>(port.TcpServerType)));
    line("HostPort=", std::to_string(port.PeerPort));
    line("LocalPort=", std::to_string(port.LocalPort));
    line("SSL=", std::to_string(port.SSLUse));
    line("RFC2217=", std::to_string(port.TelComUse));
    line("Sync=", std::to_string(port.Sync));
    line("Log=", std::to_string(port.LogData));
    line("StrictBaudrate=", std::to_string(port.StrictBaudrate));
    line("FarEndDataBits=", std::to_string(port.FarEndDataBits));
    line("FarEndParity=", std::to_string(port.FarEndParity));
    if (!port.PeerName.empty())
        line("HostAddr=", port.PeerName);
    if (port.Bypass == 1)
        line("BypassPortName=", port.BypassPortName);
    if (!port.LocalAddr.empty())
        line("LocalAddr=", port.LocalAddr);
    line("Comment=", port.PortComments);
    return section;
}

void ReadBackWhatWasWritten(const StagedPorts& ports) {
    std::string script;
    for (const auto& port : ports) {
        const std::string section = SectionOf(*port);
        if (section.empty() || section.size() >= script_file::MaxSectionBytes)
            return;
        script += section;
    }
    const std::string path = (FuzzFolder() / "ports.ini").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << script;
    const script_file::ReadResult read = script_file::Read(path);
    Expect(read.status == script_file::ReadResult::Staged, "a written script is refused");
    Expect(read.ports.size() == ports.size(), "a written script reads as another number of ports");
    for (std::size_t index = 0; index < ports.size() && index < read.ports.size(); ++index)
        Expect(BackupFields(*ports[index]) == BackupFields(*read.ports[index]),
               BackupFields(*ports[index]) + " read back as " + BackupFields(*read.ports[index]));
}

std::vector<std::string> NamesAndPartners(const StagedPorts& ports) {
    std::vector<std::string> names;
    for (const auto& port : ports)
        names.push_back(port->PortName + ">" + port->BypassPortName);
    return names;
}

// Stages the ports beside two kept ports, keeping or replacing them as the input says.
void Stage(StagedPorts& staged, const std::vector<int>& headerLines, bool replace) {
    CVSPDataBasic server, udp;
    server.PortName = "COM1";
    server.VspMode = PortMode::TcpServer;
    server.LocalPort = 4001;
    udp.PortName = "COM2";
    udp.VspMode = PortMode::Udp;
    udp.PeerName = "h";
    udp.LocalPort = 1470;
    const restore_staging::ListedState listed{{&server, &udp},
                                              [&](const std::string& name) {
                                                  return port_name::Same(name, "COM1") ||
                                                         port_name::Same(name, "COM2");
                                              },
                                              [] { return false; }};
    std::vector<std::string> free;
    for (int number = 3; number <= 20; ++number)
        free.push_back("COM" + std::to_string(number));
    const restore_staging::FreeNames names{[&free] {
                                               if (free.empty())
                                                   return std::string();
                                               std::string name = free.front();
                                               free.erase(free.begin());
                                               return name;
                                           },
                                           [&free](const std::string& name) { std::erase(free, name); }};
    const std::vector<std::string> before = NamesAndPartners(staged);
    const restore_staging::Preparation prepared = restore_staging::Prepare(
        staged, restore_staging::StagedFrom::Script(headerLines), listed, [replace] { return replace; },
        names);
    if (!prepared.proceed) {
        Expect(!prepared.errors.empty(), "refused without a message");
        Expect(NamesAndPartners(staged) == before, "a refusal changed the staged ports");
        return;
    }
    for (const auto& port : staged) {
        Expect(port_name::IsKept(port->PortName), "a staged name cannot be kept: " + port->PortName);
        if (!replace)
            for (const PortSettings* kept : listed.ports) {
                Expect(!port_name::Same(port->PortName, kept->PortName), "a staged port has a kept name");
                Expect(!port_rules::SharesLocalPort(*port, *kept), "a staged port listens with a kept one");
            }
        for (const auto& other : staged)
            if (other != port) {
                Expect(!port_name::Same(port->PortName, other->PortName), "two staged ports of one name");
                Expect(!port_rules::SharesLocalPort(*port, *other), "two staged ports listen on one port");
            }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const bool replace = size > 0 && (data[0] & 1);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    script_file::ReadResult read = script_file::Parse(bytes);
    if (read.status != script_file::ReadResult::Staged) {
        Expect(read.ports.empty(), "a refused script staged ports");
        return 0;
    }
    for (const auto& port : read.ports)
        Expect(port_name::IsKept(port->PortName), "a taken script names a port the store cannot keep");
    ReadBackWhatWasWritten(read.ports);
    Stage(read.ports, read.headerLines, replace);
    return 0;
}
