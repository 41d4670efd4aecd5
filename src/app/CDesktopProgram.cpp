// SPDX-License-Identifier: GPL-3.0-or-later
#include "CDesktopProgram.h"

#include "CStartSequence.h"
#include "ErrorText.h"
#include "MessageBoxes.h"
#include "OptionManagers.h"
#include "SetupPages.h"
#include "SupervisionPeriod.h"
#include "UiLanguage.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <QGuiApplication>

CDesktopProgram::CDesktopProgram(CStartSequence& start)
    : m_translations(LocaleOf(start.UiLanguage())), m_core(start, m_notices),
      m_control(m_core.Engine(), start.Store()),
      m_window(m_control, m_notices, start.Store(), start.ProgramLog()),
      m_sessionEnd(m_core.Engine(), start.ProgramLog(), m_window), m_programLogError(start.ProgramLogError()),
      m_fileCommands(m_window, m_core.Transfer()) {
    // Only the exit procedure ends the program: a dialog closed while the window waits in the tray must not.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Ties the window to the desktop entry, for its icon and name in the shell.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tolvex.Tolvex"));
    QObject::connect(&m_window, &CMainWindow::Ended, [] { QCoreApplication::exit(0); });
    m_core.Control().Handle(ShowWindowMessage, CControlServer::Payload::None,
                            [this, &log = start.ProgramLog()](const ControlMessage&) {
                                log.WriteSystemText("Another start asks for the window.\r\n");
                                m_window.OpenFromTray();
                            });
    InstallOptionManagers(m_window);
    // A window started while this one runs comes to the front instead; it never attaches.
    m_core.Api().DescribeInstance(true);
    InstallSetupPages(m_window, m_core.TakenNames());
}

void CDesktopProgram::Start() {
    // Without its log the program runs on; the user is told once.
    if (m_programLogError != 0)
        ShowBox(&m_window, BoxKind::Warning, QString::fromStdString(SystemErrorText(m_programLogError)));
    m_core.Engine().SetSupervisionPeriod(ConfiguredSupervisionPeriodMs());
    m_window.Start();
}

void CDesktopProgram::RequestExit() {
    m_core.ExitWhenNoJobRuns([this] { m_window.RequestExit(CMainWindow::ExitTrigger::Signal); });
}

QLocale CDesktopProgram::LocaleOf(int uiLanguage) {
    switch (uiLanguage) {
    case UiLanguageKorean:
        return CUiTranslations::Korean();
    case UiLanguageChinese:
        return CUiTranslations::Chinese();
    default:
        return CUiTranslations::English();
    }
}

int CDesktopProgram::RefuseSecondInstance(const CRuntimeFolder& runtimeFolder) {
    // Who starts the program again wants its window; the start sequence has told why this one ends.
    if (runtimeFolder.IsUsable())
        CControlServer::Notify(runtimeFolder.Path(), ShowWindowMessage);
    CUiTranslations translations(LocaleOf(ChooseUiLanguage(0, QLocale::system().language())));
    ShowBox(nullptr, BoxKind::Error, UiText(text_id::AlreadyRunning), true);
    return 1;
}
