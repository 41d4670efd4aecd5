// SPDX-License-Identifier: GPL-3.0-or-later
// The backup reader on any bytes, and the backup writer on any ports. Properties:
// - a file the reader takes is written again as the same ports, and read back unchanged;
// - ports made from the input, written to a real file and read back, are the ports written, unless one of
//   their names cannot be kept: then the file is refused as a whole and nothing is staged;
// - a refused file stages nothing.

#include "BackupFile.h"
#include "CVSPDataBasic.h"
#include "FuzzSupport.h"
#include "PortNameRules.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

std::vector<const PortSettings*> Pointers(const StagedPorts& ports) {
    std::vector<const PortSettings*> pointers;
    for (const auto& port : ports)
        pointers.push_back(port.get());
    return pointers;
}

void ExpectSamePorts(const StagedPorts& written, const StagedPorts& read, const char* what) {
    Expect(written.size() == read.size(), std::string(what) + ": another number of ports");
    for (std::size_t index = 0; index < written.size() && index < read.size(); ++index)
        Expect(BackupFields(*written[index]) == BackupFields(*read[index]),
               std::string(what) + ": " + BackupFields(*written[index]) + " read as " +
                   BackupFields(*read[index]));
}

// Text as a backup keeps it: up to the first zero byte.
std::string Text(FuzzedDataProvider& input, std::size_t longest) {
    std::string text = input.ConsumeRandomLengthString(longest);
    return text.substr(0, text.find('\0'));
}

StagedPorts PortsOf(FuzzedDataProvider& input) {
    StagedPorts ports;
    const int count = input.ConsumeIntegralInRange(0, 6);
    for (int index = 0; index < count; ++index) {
        auto port = std::make_unique<CVSPDataBasic>();
        // Mostly names the store keeps, sometimes anything.
        port->PortName = input.ConsumeBool() ? "COM" + std::to_string(input.ConsumeIntegralInRange(1, 300))
                                             : Text(input, 70);
        port->PortComments = Text(input, 300);
        port->BypassPortName = Text(input, 20);
        port->PeerName = Text(input, 80);
        port->LocalAddr = Text(input, 40);
        for (bool* flag : {&port->SSLUse, &port->LogData, &port->LogSystem, &port->Sync, &port->Bypass,
                           &port->TelComUse, &port->StrictBaudrate})
            *flag = input.ConsumeBool();
        port->FarEndDataBits = input.ConsumeIntegralInRange<uint8_t>(0, 8);
        port->FarEndParity = input.ConsumeIntegralInRange<uint8_t>(0, 5);
        port->VspMode = static_cast<PortMode>(input.ConsumeIntegralInRange(0, 2));
        port->TcpServerType = input.ConsumeBool() ? ServerFamily::IPv6 : ServerFamily::IPv4;
        port->PeerPort = input.ConsumeIntegral<uint16_t>();
        port->LocalPort = input.ConsumeIntegral<uint16_t>();
        port->PeerIp = input.ConsumeIntegral<uint32_t>();
        // As every port is held: a far-end line format only with RFC 2217 (the reader drops it otherwise).
        DropFarEndWithoutTelCom(*port);
        ports.push_back(std::move(port));
    }
    return ports;
}

void ReadWhatWasRead(const uint8_t* data, std::size_t size) {
    backup_file::ReadResult read = backup_file::Parse(data, size);
    if (read.status != backup_file::ReadResult::Staged) {
        Expect(read.ports.empty(), "a refused file staged ports");
        return;
    }
    const backup_file::Image image = backup_file::Build(Pointers(read.ports));
    Expect(image.oversizedPort.empty(), "a port the reader took is too long to write again");
    const backup_file::ReadResult again = backup_file::Parse(image.bytes.data(), image.bytes.size());
    Expect(again.status == backup_file::ReadResult::Staged, "a file written from read ports is refused");
    ExpectSamePorts(read.ports, again.ports, "read, written and read again");
    Expect(backup_file::Build(Pointers(again.ports)).bytes == image.bytes, "writing twice differs");
}

void ReadWhatWasWritten(FuzzedDataProvider& input) {
    const StagedPorts ports = PortsOf(input);
    const backup_file::Image image = backup_file::Build(Pointers(ports));
    if (!image.oversizedPort.empty())
        return;
    const std::string path = (FuzzFolder() / "ports.vsp").string();
    Expect(backup_file::Write(path, image.bytes) == 0, "the file could not be written");
    const backup_file::ReadResult read = backup_file::Read(path);
    bool allKept = true;
    for (const auto& port : ports)
        allKept = allKept && port_name::IsKept(port->PortName);
    if (!allKept) {
        Expect(read.status == backup_file::ReadResult::NameNotKept, "a name the store cannot keep was read");
        Expect(read.ports.empty(), "a refused file staged ports");
        return;
    }
    Expect(read.status == backup_file::ReadResult::Staged,
           "a written file is refused: " + EnglishText(read.Message()));
    ExpectSamePorts(ports, read.ports, "written and read back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    ReadWhatWasRead(data, size);
    FuzzedDataProvider input(data, size);
    ReadWhatWasWritten(input);
    return 0;
}
