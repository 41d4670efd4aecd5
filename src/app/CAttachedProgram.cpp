// SPDX-License-Identifier: GPL-3.0-or-later
#include "CAttachedProgram.h"

#include "CApiConnection.h"
#include "CDesktopProgram.h"
#include "MessageBoxes.h"
#include "OptionManagers.h"
#include "Paths.h"
#include "SetupPages.h"
#include "SystemService.h"
#include "UiLanguage.h"

#include <QGuiApplication>

// Returns nullopt when no connection is made or the reply's "ok" is not true; otherwise returns
// the whole `instance` reply.
std::optional<QJsonObject> CAttachedProgram::AskInstance(const ApiSocketTarget& target) {
    CApiConnection connection;
    if (connection.Open(target).status != ApiSocketTarget::Connection::Status::Connected)
        return std::nullopt;
    const QJsonObject reply = connection.Call({{"command", "instance"}});
    if (!reply.value("ok").toBool())
        return std::nullopt;
    return reply;
}

// The translations object lives only for this call, so the refusal box uses a language chosen from
// the system's. An empty refusal text means the target can be reached.
bool CAttachedProgram::CanReach(const ApiSocketTarget& target) {
    CUiTranslations translations(
        CDesktopProgram::LocaleOf(ChooseUiLanguage(0, QLocale::system().language())));
    const QString refusal = SystemServiceRefusal(target);
    if (refusal.isEmpty())
        return true;
    ShowBox(nullptr, BoxKind::Error, refusal);
    return false;
}

// Members are built in declaration order: the store opens before the taken names and the
// translations read its LANGUAGE option, and the control exists before the window that drives it.
CAttachedProgram::CAttachedProgram(const ApiSocketTarget& target)
    : m_database(tolvex_paths::StoreDatabasePath()), m_store(m_database),
      m_takenNames(m_store, tolvex_paths::RuntimeDirectory()),
      m_translations(CDesktopProgram::LocaleOf(
          ChooseUiLanguage(m_store.ReadOption("LANGUAGE", 0), QLocale::system().language()))),
      m_control(target, m_notices), m_window(m_control, m_notices, m_store, m_programLog),
      m_fileCommands(m_window, m_control) {
    // Closing the last window does not quit. Ended and RunHereChosen both end the event loop with
    // 0, and m_runHereChosen is what tells them apart afterwards.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tolvex.Tolvex"));
    QObject::connect(&m_window, &CMainWindow::Ended, [] { QCoreApplication::exit(0); });
    QObject::connect(&m_window, &CMainWindow::RunHereChosen, [this] {
        // Set before the exit call, so RunHereChosen() is already true when the event loop
        // returns.
        m_runHereChosen = true;
        QCoreApplication::exit(0);
    });
    InstallOptionManagers(m_window);
    InstallSetupPages(m_window, m_takenNames);
}

void CAttachedProgram::Start() {
    m_window.Start();
}

void CAttachedProgram::RequestExit() {
    m_window.RequestExit(CMainWindow::ExitTrigger::Signal);
}
