// SPDX-License-Identifier: GPL-3.0-or-later
#include "CStartSequence.h"

#include "ConsoleLine.h"
#include "ErrorText.h"
#include "Paths.h"
#include "PortSharing.h"
#include "UiLanguage.h"

namespace {

// ReadOption returns this default when TRAY is absent, which tells a missing option from a stored
// one; a stored value equal to it is treated as missing too.
constexpr uint32_t OptionMissing = 0xFFFFFFFF;

} // namespace

bool CStartSequence::Run() {
    // A configuration problem stops the start before any folder is claimed.
    if (!PortSharing::Configured().Problem().empty()) {
        TellOnConsole(PortSharing::Configured().Problem(), ConsolePriority::Error);
        return false;
    }
    // The runtime folder comes first because the lock file lives in it, and the admin folder only
    // after the lock is held, so a second instance never claims it. The first failure ends the
    // sequence.
    if (!ClaimRuntimeFolder() || !TakeInstanceLock() || !ClaimAdminFolder())
        return false;
    // The store and the log are opened only by the instance that holds the lock; their failures do
    // not stop the start.
    OpenStore();
    SettleOptions();
    OpenProgramLog();
    return true;
}

CRuntimeFolder CStartSequence::ClaimProgramRuntimeFolder() {
    // Ports shared with a group live in a folder the group may enter, never write.
    const CRuntimeFolder::Rules rules{PortSharing::Configured().SharesPorts() ? mode_t{0750} : mode_t{0700}};
    return CRuntimeFolder::Claim(tolvex_paths::RuntimeDirectory(), rules);
}

bool CStartSequence::ClaimRuntimeFolder() {
    m_runtimeFolder = ClaimProgramRuntimeFolder();
    if (!m_runtimeFolder.IsUsable())
        TellOnConsole(m_runtimeFolder.Error(), ConsolePriority::Error);
    return m_runtimeFolder.IsUsable();
}

bool CStartSequence::ClaimAdminFolder() {
    const PortSharing& sharing = PortSharing::Configured();
    // Without an admin group, m_adminFolder stays default and not usable, and the start goes on.
    if (!sharing.HasAdminGroup())
        return true;
    // The group bits let the admin group reach the socket; nobody else gets in.
    const CRuntimeFolder::Rules rules{0750, false, "admin folder (TOLVEX_ADMIN_DIR)",
                                      "Tolvex stops; remove or correct the folder and start again."};
    m_adminFolder = CRuntimeFolder::Claim(sharing.AdminFolder(), rules, sharing.AdminGroup());
    if (!m_adminFolder.IsUsable())
        TellOnConsole(m_adminFolder.Error(), ConsolePriority::Error);
    return m_adminFolder.IsUsable();
}

bool CStartSequence::TakeInstanceLock() {
    // The lock file lives in the runtime folder claimed just before.
    switch (m_instanceLock.Acquire(m_runtimeFolder, "Tolvex.lock")) {
    case CInstanceLock::Result::Acquired:
        return true;
    case CInstanceLock::Result::Failed:
        TellOnConsole("Tolvex.lock: " + SystemErrorText(m_instanceLock.Error()), ConsolePriority::Error);
        return false;
    // Another holder is not reported here; Run returns false and OtherInstanceRuns tells the
    // caller why.
    case CInstanceLock::Result::HeldElsewhere:
        break;
    }
    // Told by the caller: a window attaches to an instance without one instead.
    m_otherInstanceRuns = true;
    return false;
}

void CStartSequence::TellAlreadyRunning() const {
    TellOnConsole(AlreadyRunningText, ConsolePriority::Error);
}

void CStartSequence::OpenStore() {
    m_database = std::make_unique<CRegistryDatabase>(tolvex_paths::StoreDatabasePath());
    // An open error is told but the start goes on with a store over this database; the error
    // reaches the program log too once that is open.
    if (!m_database->OpenError().empty())
        TellOnConsole(m_database->OpenError(), ConsolePriority::Error);
    m_store = std::make_unique<CRegistryStore>(*m_database);
    // Reading an option creates the root, so both stores are looked at before anything else.
    m_firstStart = !m_store->RootExists() && m_store->OlderStoreExists();
}

void CStartSequence::SettleOptions() {
    // LANGUAGE, read with 0 when absent, is the first option read, and so the read that creates
    // the root; the system's language goes to ChooseUiLanguage with it.
    m_uiLanguage = ChooseUiLanguage(m_store->ReadOption("LANGUAGE", 0), QLocale::system().language());
    if (m_firstStart)
        m_store->MigrateOlderStore();
    uint32_t tray = m_store->ReadOption("TRAY", OptionMissing);
    // A missing TRAY becomes 1 and is written back, so later starts find it stored.
    if (tray == OptionMissing) {
        tray = 1;
        m_store->WriteOption("TRAY", tray);
    }
    m_trayMode = static_cast<int>(tray);
}

void CStartSequence::OpenProgramLog() {
    m_programLogError = m_programLog.OpenSystemLog(ProgramLogPrefix);
    // A folder error is told in place of the errno; either way only a warning, and Run still
    // succeeds.
    if (!m_programLog.FolderError().empty())
        TellOnConsole(m_programLog.FolderError(), ConsolePriority::Warning);
    else if (m_programLogError != 0)
        TellOnConsole(SystemErrorText(m_programLogError), ConsolePriority::Warning);
    // The database error is written into the log as well, which was not yet open when OpenStore
    // told it on the console.
    if (!m_database->OpenError().empty())
        m_programLog.WriteSystemText("%s\r\n", m_database->OpenError().c_str());
}
