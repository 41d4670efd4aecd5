// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CEnginePortControl.h"
#include "CFileCommands.h"
#include "CMainWindow.h"
#include "CNotifierRelay.h"
#include "CProgramCore.h"
#include "CSessionEndQuery.h"
#include "CUiTranslations.h"

#include <QLocale>

class CRuntimeFolder;
class CStartSequence;

// The program with its window: the interface language chosen at start, the program core with its port
// engine, the main window over that engine, and the answer to the session's end. The event loop ends with 0
// once the window's exit procedure has deleted every port.
class CDesktopProgram {
public:
    explicit CDesktopProgram(CStartSequence& start);

    // Loads the stored ports and shows the window (or its tray icon).
    void Start();
    // A signal asks the program to end: the exit procedure without questions.
    void RequestExit();

    CMainWindow& Window() { return m_window; }

    // The language of an interface language id.
    static QLocale LocaleOf(int uiLanguage);
    // A second start asks the running window to come to the front with this message on the control socket.
    static constexpr uint32_t ShowWindowMessage = 9930;

    // Another instance runs: asks it to show its window, then shows the box that says so, in the system's
    // language; the exit code. A signal ends the box at once.
    static int RefuseSecondInstance(const CRuntimeFolder& runtimeFolder);

private:
    CUiTranslations m_translations;
    // What the engine tells the user reaches the window while it exists.
    CNotifierRelay m_notices;
    CProgramCore m_core;
    CEnginePortControl m_control;
    CMainWindow m_window;
    CSessionEndQuery m_sessionEnd;
    int m_programLogError;
    CFileCommands m_fileCommands;
};
