// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortTransfer.h"

#include "BackupFile.h"
#include "CPortEngine.h"
#include "CTakenPortNames.h"
#include "CUserNotifier.h"
#include "CVSPDataEx.h"
#include "ErrorText.h"
#include "RegularFile.h"
#include "ScriptFile.h"

#include <memory>
#include <utility>

// The device count is taken once, here, and every later replacing restore waits until the system
// shows that same count again, so this object has to be built before any port is made.
CPortTransfer::CPortTransfer(CPortEngine& engine, const CTakenPortNames& names, QObject* parent)
    : QObject(parent), m_engine(engine), m_names(names), m_deviceCountAtStart(names.CountComDevices()) {
    // Ends the restore or import whose ports the engine was making. std::exchange empties
    // m_creating before the call, so a signal with nothing pending does nothing, and the called
    // function may start another restore that sets m_creating anew.
    connect(&m_engine, &CPortEngine::RestoreFinished, this, [this] {
        if (Finished finished = std::exchange(m_creating, nullptr))
            finished(Done);
    });
}

CPortTransfer::Outcome CPortTransfer::Backup(const TransferFile& file, CUserNotifier& messages) {
    // Checked before the list is read, so a backup is not taken while a job is changing the ports.
    if (m_engine.JobInProgress()) {
        messages.ShowError(MessageId::JobInProgress);
        return Refused;
    }
    const port_rules::ListedPorts listed = m_engine.ListedPorts();
    if (listed.empty())
        return NothingToDo;
    // The whole image is built in memory first; a port whose data does not fit is named in
    // oversizedPort, and then nothing is written.
    const backup_file::Image image = backup_file::Build(listed);
    if (!image.oversizedPort.empty()) {
        messages.ShowError({MessageId::PortTooLong, {image.oversizedPort}});
        return Refused;
    }
    // Write returns 0 on success and an error number otherwise, which is turned into the text the
    // user sees.
    if (const int error = file.ForBackup().Write(image.bytes)) {
        messages.ShowError(UserMessage::AsItIs(RegularFileErrorText(error)));
        return Refused;
    }
    return Done;
}

void CPortTransfer::Restore(const TransferFile& file, ReplaceAnswer answer, CUserNotifier& messages,
                            Finished finished) {
    if (m_engine.JobInProgress()) {
        messages.ShowError(MessageId::JobInProgress);
        return finished(Refused);
    }
    // A backup file is read here on the calling thread, unlike a script, so a bad file is refused
    // before any job starts.
    backup_file::ReadResult read = backup_file::Read(file);
    if (read.status != backup_file::ReadResult::Staged) {
        messages.ShowError(read.Message());
        return finished(Refused);
    }
    // No engine job was started for this read, so the end-of-job callback passed on does nothing.
    LookUpHosts(std::move(read.ports), restore_staging::StagedFrom::BackupFile(), answer, messages,
                std::move(finished), [](CPortEngine::JobOutcome) {});
}

void CPortTransfer::ImportScript(const TransferFile& file, ReplaceAnswer answer, CUserNotifier& messages,
                                 Finished finished) {
    // Shared by the worker that fills it and the end callback that reads it, so it lives as long
    // as either needs it.
    auto read = std::make_shared<script_file::ReadResult>();
    const bool started = m_engine.RunJob(
        [read, file] { *read = script_file::Read(file); },
        [this, read, answer, &messages, finished](const CPortEngine::JobEnd& ended) {
            // Each case tells the engine how its job ended before telling the caller; a staged
            // script passes `ended` on, so the engine learns the outcome only after the hosts are
            // looked up and the ports checked.
            switch (read->status) {
            case script_file::ReadResult::OpenFailed:
                ended(CPortEngine::JobOutcome::Failed);
                messages.ShowError(UserMessage::AsItIs(RegularFileErrorText(read->error)));
                return finished(Refused);
            case script_file::ReadResult::NoSections:
                ended(CPortEngine::JobOutcome::NothingToDo);
                return finished(NothingToDo);
            case script_file::ReadResult::Refused:
                ended(CPortEngine::JobOutcome::Failed);
                for (const UserMessage& message : read->messages)
                    messages.ShowError(message);
                return finished(Refused);
            case script_file::ReadResult::Staged:
                for (const UserMessage& warning : read->warnings)
                    messages.ShowWarning(warning);
                return LookUpHosts(std::move(read->ports),
                                   restore_staging::StagedFrom::Script(std::move(read->headerLines)), answer,
                                   messages, finished, ended);
            }
        });
    // The engine did not start the job, so the refusal is given here.
    if (!started) {
        messages.ShowError(MessageId::JobInProgress);
        finished(Refused);
    }
}

void CPortTransfer::LookUpHosts(StagedPorts staged, restore_staging::StagedFrom from, ReplaceAnswer answer,
                                CUserNotifier& messages, Finished finished,
                                const CPortEngine::JobEnd& decided) {
    // The ports move into shared storage because the lookups finish later, after this call has
    // returned.
    auto held = std::make_shared<StagedPorts>(std::move(staged));
    const std::vector<staged_hosts::Lookup> lookups = staged_hosts::Needed(*held, from);
    // Slow or dead name servers take a while: the window shows the hosts being looked up, not a frozen job.
    CUserNotifier& progress = m_engine.Progress();
    if (!lookups.empty())
        progress.ShowProgressPanel(MessageId::LookingUpHosts, static_cast<int>(lookups.size()));
    // Called once for each host answered, moving the progress panel one step.
    const auto answered = [&progress] { progress.AdvanceProgress(); };
    m_hostLookups.Start(
        lookups,
        [this, held, from, lookups, answer, &messages, finished, decided,
         &progress](std::vector<staged_hosts::Answer> answers) {
            if (!lookups.empty())
                progress.HideProgressPanel();
            // Take puts the looked-up addresses into the held ports; a non-empty list means some
            // host was not resolved, and then no port at all is staged.
            const std::vector<UserMessage> refusal = staged_hosts::Take(*held, from, lookups, answers);
            if (!refusal.empty()) {
                decided(CPortEngine::JobOutcome::Failed);
                for (const UserMessage& message : refusal)
                    messages.ShowError(message);
                return finished(Refused);
            }
            Stage(std::move(*held), from, answer, messages, finished, decided);
        },
        answered);
}

void CPortTransfer::Stage(StagedPorts staged, restore_staging::StagedFrom from, ReplaceAnswer answer,
                          CUserNotifier& messages, Finished finished, const CPortEngine::JobEnd& decided) {
    // Another job may have started while the host names were looked up.
    if (m_engine.JobInProgress()) {
        decided(CPortEngine::JobOutcome::Failed);
        messages.ShowError(MessageId::JobInProgress);
        return finished(Refused);
    }
    // The engine's present state as Prepare checks it; anyOpen refers to `listed` and is valid
    // only while this call runs.
    restore_staging::ListedState listed;
    listed.ports = m_engine.ListedPorts();
    listed.isListedName = [this](const std::string& name) {
        return m_engine.FindByPortName(name) != nullptr;
    };
    listed.anyOpen = [&listed] {
        for (const PortSettings* port : listed.ports)
            if (static_cast<const CVSPDataEx*>(port)->IsOpened())
                return true;
        return false;
    };
    // Only ReplaceAnswer::Ask puts the question to the user; Keep and Replace answer it without
    // asking.
    const auto askReplace = [&] {
        if (answer == ReplaceAnswer::Ask)
            return messages.AskYesNo(MessageId::ReplaceQuestion);
        return answer == ReplaceAnswer::Replace;
    };
    // A local table: Prepare takes the lowest free name from it and blanks names in it through the
    // two functions below.
    CFreeNameTable freeNames = m_names.FreeNameTable();
    const restore_staging::FreeNames names{[&freeNames] { return freeNames.TakeLowest(); },
                                           [&freeNames](const std::string& name) { freeNames.Blank(name); }};
    const restore_staging::Preparation prepared =
        restore_staging::Prepare(staged, from, listed, askReplace, names);
    if (!prepared.proceed) {
        decided(CPortEngine::JobOutcome::Failed);
        for (const UserMessage& error : prepared.errors)
            messages.ShowError(error);
        return finished(Refused);
    }
    // Told before CreateStagedPorts, so the engine hears the outcome of the checking job before
    // making the ports begins.
    decided(CPortEngine::JobOutcome::Done);
    if (!prepared.renames.empty())
        messages.ShowNotice(restore_staging::RenameReports(prepared.renames));
    const CTakenPortNames& taken = m_names;
    const int settledCount = m_deviceCountAtStart;
    // Held until the engine's RestoreFinished signal, which the constructor's connection answers
    // with Done.
    m_creating = std::move(finished);
    // The predicate tells the engine when the COM device count matches the one counted at start
    // again; it refers to the names object, not to this call's locals, so it stays usable after
    // Stage returns.
    m_engine.CreateStagedPorts(std::move(staged), prepared.replaceExisting,
                               [&taken, settledCount] { return taken.CountComDevices() == settledCount; });
}
