// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CAttachedFileCommands.h"
#include "CAttachedPortControl.h"
#include "CMainWindow.h"
#include "CNotifierRelay.h"
#include "CRegistryDatabase.h"
#include "CRegistryStore.h"
#include "CTakenPortNames.h"
#include "CUiTranslations.h"
#include "CVSPLog.h"

#include <QJsonObject>

#include <optional>

// The window as a client of a Tolvex that runs without one (headless, the user's unit, or the system's
// gateway): the same window over the instance's ports, reached over its api.sock. The window's own options
// (language, tray) are the user's; the ports and their store are the instance's. Ending the window leaves
// the instance running.
class CAttachedProgram {
public:
    // The instance on the socket, when one answers: its `instance` reply.
    static std::optional<QJsonObject> AskInstance(const ApiSocketTarget& target);
    // True when a Tolvex answers there; else says why not in a box, and false.
    static bool CanReach(const ApiSocketTarget& target);

    explicit CAttachedProgram(const ApiSocketTarget& target);

    // Attaches (or keeps trying until the instance answers) and shows the window.
    void Start();
    // A signal asks the program to end: the window ends, the instance runs on.
    void RequestExit();

    CMainWindow& Window() { return m_window; }
    // The window ended because the user chose to run the ports of their own store in this process.
    bool RunHereChosen() const { return m_runHereChosen; }
    CAttachedPortControl& Control() { return m_control; }

private:
    CRegistryDatabase m_database;
    CRegistryStore m_store;
    // The Create page leaves out the user's stored ports and serial ports; the instance refuses any other
    // name it has taken, and says so.
    CTakenPortNames m_takenNames;
    CUiTranslations m_translations;
    CVSPLog m_programLog;
    CNotifierRelay m_notices;
    CAttachedPortControl m_control;
    CMainWindow m_window;
    CAttachedFileCommands m_fileCommands;
    bool m_runHereChosen = false;
};
