#include "CStoreJobs.h"

#include "AddressResolver.h"
#include "BackupFile.h"
#include "CPortListModel.h"
#include "CRegistryStore.h"
#include "CTakenPortNames.h"
#include "ErrorText.h"
#include "PortNameRules.h"
#include "RegularFile.h"
#include "ScriptFile.h"
#include "TransferTexts.h"

#include <QString>

#include <algorithm>
#include <cstdio>

namespace {

std::string ModeText(const CVSPDataBasic& port) {
    switch (port.VspMode) {
    case vsp_mode::TcpClient:
        return "TCP client";
    case vsp_mode::TcpServer:
        return port.TcpServerType == 1 ? "TCP server IPv6" : "TCP server IPv4";
    case vsp_mode::Udp:
        return "UDP";
    default:
        return "mode " + std::to_string(port.VspMode);
    }
}

std::string EndText(const CVSPDataBasic& port) {
    const std::string peer = port.PeerName + ":" + std::to_string(port.PeerPort);
    const std::string local = "local port " + std::to_string(port.LocalPort);
    switch (port.VspMode) {
    case vsp_mode::TcpServer:
        return local;
    case vsp_mode::Udp:
        return peer + ", " + local;
    default:
        return peer;
    }
}

std::string OptionsText(const CVSPDataBasic& port) {
    std::vector<std::string> options;
    if (port.SSLUse == 1)
        options.push_back("TLS");
    if (port.TelComUse == 1)
        options.push_back("RFC 2217");
    if (port.Sync == 1)
        options.push_back("sync");
    if (port.StrictBaudrate == 1)
        options.push_back("strict baud rate");
    if (port.LogData == 1)
        options.push_back("data log");
    if (port.LogSystem == 1)
        options.push_back("system log");
    if (port.Bypass == 1)
        options.push_back("bypass " + port.BypassPortName);
    std::string text;
    for (const std::string& option : options)
        text += (text.empty() ? "" : ", ") + option;
    return text.empty() ? "-" : text;
}

} // namespace

CStoreJobs::CStoreJobs(CRegistryStore& store, const CTakenPortNames& names)
    : m_store(store), m_names(names) {}

std::string CStoreJobs::ListLine(const CVSPDataBasic& port) {
    std::string line =
        port.PortName + "\t" + ModeText(port) + "\t" + EndText(port) + "\t" + OptionsText(port);
    if (!port.PortComments.empty())
        line += "\t\"" + port.PortComments + "\"";
    return line;
}

std::vector<std::unique_ptr<CVSPDataBasic>> CStoreJobs::StoredPorts() {
    std::vector<std::unique_ptr<CVSPDataBasic>> ports;
    for (const std::string& key : m_store.PortKeyNames()) {
        ports.push_back(std::make_unique<CVSPDataBasic>());
        m_store.ReadPort(key, *ports.back());
    }
    std::stable_sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) {
        return CPortListModel::PortNameLess(QString::fromStdString(a->PortName),
                                            QString::fromStdString(b->PortName));
    });
    return ports;
}

std::vector<std::string> CStoreJobs::ListLines() {
    std::vector<std::string> lines;
    for (const auto& port : StoredPorts())
        lines.push_back(ListLine(*port));
    return lines;
}

CStoreJobs::Outcome CStoreJobs::Backup(const std::string& path, std::vector<std::string>& messages) {
    const auto stored = StoredPorts();
    if (stored.empty())
        return Outcome::NothingToDo;
    std::vector<const CVSPDataBasic*> ports;
    for (const auto& port : stored)
        ports.push_back(port.get());
    const backup_file::Image image = backup_file::Build(ports);
    if (!image.oversizedPort.empty()) {
        char text[512];
        std::snprintf(text, sizeof text, transfer_text::PortTooLongFormat, image.oversizedPort.c_str());
        messages.push_back(text);
        return Outcome::Refused;
    }
    if (const int error = backup_file::Write(backup_file::WithDefaultExtension(path), image.bytes)) {
        messages.push_back(SystemErrorText(error));
        return Outcome::Refused;
    }
    return Outcome::Done;
}

CStoreJobs::Outcome CStoreJobs::Restore(const std::string& path, bool replace,
                                        std::vector<std::string>& messages) {
    backup_file::ReadResult read = backup_file::Read(path);
    if (read.status != backup_file::ReadResult::Staged) {
        messages.push_back(read.Message());
        return Outcome::Refused;
    }
    return Save(std::move(read.ports), restore_staging::StagedFrom::BackupFile, replace, messages);
}

CStoreJobs::Outcome CStoreJobs::ImportScript(const std::string& path, bool replace,
                                             std::vector<std::string>& messages) {
    script_file::ReadResult read = script_file::Read(path, FirstIpv4AddressOf);
    switch (read.status) {
    case script_file::ReadResult::OpenFailed:
        messages.push_back(RegularFileErrorText(read.error));
        return Outcome::Refused;
    case script_file::ReadResult::NoSections:
        return Outcome::NothingToDo;
    case script_file::ReadResult::Refused:
        messages = read.messages;
        return Outcome::Refused;
    case script_file::ReadResult::Staged:
        break;
    }
    return Save(std::move(read.ports), restore_staging::StagedFrom::Script, replace, messages);
}

CStoreJobs::Outcome CStoreJobs::Save(StagedPorts staged, restore_staging::StagedFrom from, bool replace,
                                     std::vector<std::string>& messages) {
    const auto stored = StoredPorts();
    restore_staging::ListedState listed;
    for (const auto& port : stored)
        listed.ports.push_back(port.get());
    listed.isListedName = [&stored](const std::string& name) {
        return std::any_of(stored.begin(), stored.end(),
                           [&](const auto& port) { return port_name::Same(port->PortName, name); });
    };
    listed.anyOpen = [] { return false; };
    CFreeNameTable freeNames = m_names.FreeNameTable();
    const restore_staging::FreeNames names{[&freeNames] { return freeNames.TakeLowest(); },
                                           [&freeNames](const std::string& name) { freeNames.Blank(name); }};
    const restore_staging::Preparation prepared = restore_staging::Prepare(
        staged, from, listed, [replace] { return replace; }, names);
    if (!prepared.proceed) {
        messages = prepared.errors;
        return Outcome::Refused;
    }
    std::vector<const CVSPDataBasic*> saved;
    for (const auto& port : staged)
        saved.push_back(port.get());
    if (!m_store.ReplacePorts(prepared.replaceExisting ? m_store.PortKeyNames() : std::vector<std::string>{},
                              saved)) {
        messages.push_back(transfer_text::StoreNotWritten);
        return Outcome::Refused;
    }
    return Outcome::Done;
}
