// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CInstanceLock.h"
#include "CRegistryDatabase.h"
#include "CRegistryStore.h"
#include "CRuntimeFolder.h"
#include "CVSPLog.h"

#include <memory>

// What the program does before its main loop: claim the runtime folder, take the single-instance lock, open
// the store, settle the language and tray options, copy the older store on a first start and open the program
// log. It owns what it opened for the life of the program.
class CStartSequence {
public:
    static constexpr const char* AlreadyRunningText = "An Tolvex is already running.";
    static constexpr const char* ProgramLogPrefix = "TOLVEX";

    CStartSequence() = default;
    CStartSequence(const CStartSequence&) = delete;
    CStartSequence& operator=(const CStartSequence&) = delete;

    // False when the program must end now (the runtime folder or the admin folder is not safe, or another
    // instance runs); what went wrong is on stderr, except that another instance runs (OtherInstanceRuns),
    // which the caller tells with TellAlreadyRunning unless it attaches to it.
    bool Run();
    void TellAlreadyRunning() const;

    // Set when the store did not exist at this start and the older store did.
    bool FirstStart() const { return m_firstStart; }
    int UiLanguage() const { return m_uiLanguage; }
    int TrayMode() const { return m_trayMode; }
    CRegistryStore& Store() { return *m_store; }
    // Run failed because another instance of the user holds the lock.
    bool OtherInstanceRuns() const { return m_otherInstanceRuns; }
    const CRuntimeFolder& RuntimeFolder() const { return m_runtimeFolder; }
    // The folder of api.sock for the admin group (TOLVEX_ADMIN_GROUP); not usable when none is configured.
    const CRuntimeFolder& AdminFolder() const { return m_adminFolder; }
    // The runtime folder under the rules of this configuration (a group-shared one may be entered by the
    // group).
    static CRuntimeFolder ClaimProgramRuntimeFolder();
    CVSPLog& ProgramLog() { return m_programLog; }
    // The errno of a program log that could not be opened; 0 when it is open.
    int ProgramLogError() const { return m_programLogError; }

private:
    bool ClaimRuntimeFolder();
    bool TakeInstanceLock();
    bool ClaimAdminFolder();
    void OpenStore();
    void SettleOptions();
    void OpenProgramLog();

    CRuntimeFolder m_runtimeFolder;
    CInstanceLock m_instanceLock;
    CRuntimeFolder m_adminFolder;
    std::unique_ptr<CRegistryDatabase> m_database;
    std::unique_ptr<CRegistryStore> m_store;
    CVSPLog m_programLog;
    int m_programLogError = 0;
    bool m_firstStart = false;
    bool m_otherInstanceRuns = false;
    int m_uiLanguage = 0;
    int m_trayMode = -1;
};
