// SPDX-License-Identifier: GPL-3.0-or-later
#include "CStoreJobs.h"

#include "BackupFile.h"
#include "CPortListModel.h"
#include "CRegistryStore.h"
#include "CTakenPortNames.h"
#include "ErrorText.h"
#include "Paths.h"
#include "PortNameRules.h"
#include "RegularFile.h"
#include "ScriptFile.h"
#include "ServiceFiles.h"
#include "StagedHosts.h"

#include <QString>

#include <algorithm>

CStoreJobs::CStoreJobs(CRegistryStore& store, const CTakenPortNames& names)
    : m_store(store), m_names(names) {}

// One port per stored key in the store's order, then sorted by PortNameLess; the stable sort keeps
// the store's order among names that compare equal.
std::vector<std::unique_ptr<CVSPDataBasic>> CStoreJobs::StoredPorts(CRegistryStore& store) {
    std::vector<std::unique_ptr<CVSPDataBasic>> ports;
    for (const std::string& key : store.PortKeyNames()) {
        ports.push_back(std::make_unique<CVSPDataBasic>());
        store.ReadPort(key, *ports.back());
    }
    std::stable_sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) {
        return CPortListModel::PortNameLess(QString::fromStdString(a->PortName),
                                            QString::fromStdString(b->PortName));
    });
    return ports;
}

CStoreJobs::Outcome CStoreJobs::Backup(const std::string& path, std::vector<std::string>& messages) {
    const auto stored = StoredPorts(m_store);
    // An empty store writes no file and gives no message.
    if (stored.empty())
        return Outcome::NothingToDo;
    std::vector<const PortSettings*> ports;
    for (const auto& port : stored)
        ports.push_back(port.get());
    const backup_file::Image image = backup_file::Build(ports);
    // One port too long for the backup format refuses the whole backup before any file is written.
    if (!image.oversizedPort.empty()) {
        messages.push_back(EnglishText({MessageId::PortTooLong, {image.oversizedPort}}));
        return Outcome::Refused;
    }
    // The default extension is added first, so the store folder check and the write both see the
    // final name.
    const std::string target = backup_file::WithDefaultExtension(path);
    if (ServiceFiles::InStoreFolder(target)) {
        messages.push_back(target + ": " + ServiceFiles::StoreFolderRefusal);
        return Outcome::Refused;
    }
    // Write returns an error code, nonzero on failure, which is turned into the message.
    if (const int error = backup_file::Write(target, image.bytes)) {
        messages.push_back(RegularFileErrorText(error));
        return Outcome::Refused;
    }
    return Outcome::Done;
}

CStoreJobs::Outcome CStoreJobs::Restore(const std::string& path, bool replace,
                                        std::vector<std::string>& messages) {
    backup_file::ReadResult read = backup_file::Read(path);
    // Every read status other than Staged is refused with the read's own message.
    if (read.status != backup_file::ReadResult::Staged) {
        messages.push_back(EnglishText(read.Message()));
        return Outcome::Refused;
    }
    const restore_staging::StagedFrom from = restore_staging::StagedFrom::BackupFile();
    // Hosts are looked up before Save, so a failed lookup refuses the job before the store is
    // touched.
    if (!LookUpHosts(read.ports, from, messages))
        return Outcome::Refused;
    return Save(std::move(read.ports), from, replace, messages);
}

CStoreJobs::Outcome CStoreJobs::ImportScript(const std::string& path, bool replace,
                                             std::vector<std::string>& messages) {
    script_file::ReadResult read = script_file::Read(path);
    // Refused and Staged assign to messages, so anything the caller put there is replaced; after
    // Staged, the warnings come first and later messages are appended to them.
    switch (read.status) {
    case script_file::ReadResult::OpenFailed:
        messages.push_back(RegularFileErrorText(read.error));
        return Outcome::Refused;
    case script_file::ReadResult::NoSections:
        return Outcome::NothingToDo;
    case script_file::ReadResult::Refused:
        messages = EnglishTexts(read.messages);
        return Outcome::Refused;
    case script_file::ReadResult::Staged:
        messages = EnglishTexts(read.warnings);
        break;
    }
    // The script's header lines move into the staging source, which both the host lookup and Save
    // are given.
    const restore_staging::StagedFrom from = restore_staging::StagedFrom::Script(std::move(read.headerLines));
    if (!LookUpHosts(read.ports, from, messages))
        return Outcome::Refused;
    return Save(std::move(read.ports), from, replace, messages);
}

bool CStoreJobs::LookUpHosts(StagedPorts& staged, const restore_staging::StagedFrom& from,
                             std::vector<std::string>& messages) {
    // Needed lists the lookups the staged ports require, LookUpNow performs them, and Take applies
    // the results to the ports; the job goes on only when Take returns no refusal.
    const std::vector<staged_hosts::Lookup> lookups = staged_hosts::Needed(staged, from);
    const std::vector<UserMessage> refusal =
        staged_hosts::Take(staged, from, lookups, staged_hosts::LookUpNow(lookups));
    for (const std::string& text : EnglishTexts(refusal))
        messages.push_back(text);
    return refusal.empty();
}

CStoreJobs::Outcome CStoreJobs::Save(StagedPorts staged, restore_staging::StagedFrom from, bool replace,
                                     std::vector<std::string>& messages) {
    // The staged ports are checked against the store's contents rather than the engine's live
    // ports, so no port counts as open.
    const auto stored = StoredPorts(m_store);
    restore_staging::ListedState listed;
    for (const auto& port : stored)
        listed.ports.push_back(port.get());
    // Names match through port_name::Same, not plain string equality.
    listed.isListedName = [&stored](const std::string& name) {
        return std::any_of(stored.begin(), stored.end(),
                           [&](const auto& port) { return port_name::Same(port->PortName, name); });
    };
    listed.anyOpen = [] { return false; };
    // A copy of the free-name table: TakeLowest hands out its lowest free name and Blank marks one
    // as taken, both on this copy, so m_names is never changed.
    CFreeNameTable freeNames = m_names.FreeNameTable();
    const restore_staging::FreeNames names{[&freeNames] { return freeNames.TakeLowest(); },
                                           [&freeNames](const std::string& name) { freeNames.Blank(name); }};
    const restore_staging::Preparation prepared = restore_staging::Prepare(
        staged, from, listed, [replace] { return replace; }, names);
    if (!prepared.proceed) {
        for (const std::string& error : EnglishTexts(prepared.errors))
            messages.push_back(error);
        return Outcome::Refused;
    }
    std::vector<const CVSPDataBasic*> saved;
    for (const auto& port : staged)
        saved.push_back(port.get());
    // In one ReplacePorts call, replaceExisting removes every current key before the staged ports
    // are written; otherwise no key is removed and the staged ports are added beside them.
    if (!m_store.ReplacePorts(prepared.replaceExisting ? m_store.PortKeyNames() : std::vector<std::string>{},
                              saved)) {
        messages.push_back(EnglishText(MessageId::StoreNotWritten));
        return Outcome::Refused;
    }
    // Renames are reported only after the store was written.
    if (!prepared.renames.empty())
        messages.push_back(EnglishText(restore_staging::RenameReports(prepared.renames)));
    return Outcome::Done;
}
