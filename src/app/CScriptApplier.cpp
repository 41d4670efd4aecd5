// SPDX-License-Identifier: GPL-3.0-or-later
#include "CScriptApplier.h"

#include "CUserNotifier.h"
#include "UserMessage.h"

#include <QCoreApplication>

#include <utility>

CScriptApplier::CScriptApplier(QString path, const QString& apiSocket, CUserNotifier& notifier)
    : m_path(std::move(path)), m_notifier(notifier) {
    // Runs this same executable as "apply PATH" in an environment inherited from the system, with
    // TOLVEX_API_SOCKET added so the command reaches this instance's socket.
    m_process.setProgram(QCoreApplication::applicationFilePath());
    m_process.setArguments({"apply", m_path});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TOLVEX_API_SOCKET", apiSocket);
    m_process.setProcessEnvironment(environment);
    connect(&m_process, &QProcess::finished, this, &CScriptApplier::Finished);
    // A process that fails to start emits no finished signal, so that case is sent to Finished as
    // a crash to report the failure; other errors are left to the finished signal.
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            Finished(-1, QProcess::CrashExit);
    });
}

CScriptApplier::~CScriptApplier() {
    // A command still running ends with this object, untold.
    m_process.disconnect(this);
}

void CScriptApplier::Apply() {
    // Requests made during a run only set the flag, so any number of them collapse into one rerun.
    if (m_process.state() != QProcess::NotRunning) {
        m_again = true;
        return;
    }
    m_notifier.ShowNotice(UserMessage::AsItIs("Applying " + m_path.toStdString() + "."));
    m_process.start();
}

void CScriptApplier::Finished(int exitCode, QProcess::ExitStatus status) {
    // A crash or a nonzero exit code both count as failed.
    const bool failed = status != QProcess::NormalExit || exitCode != 0;
    Tell(failed);
    if (failed)
        m_notifier.ShowError(
            UserMessage::AsItIs("The ports of " + m_path.toStdString() + " were not applied."));
    // The flag is cleared before Apply, so a request arriving during the rerun schedules one more.
    if (std::exchange(m_again, false))
        Apply();
}

void CScriptApplier::Tell(bool failed) {
    // Output is read in one go after the process ended; standard output lines become notices,
    // standard error lines become errors only when the run failed.
    const QByteArray plan = m_process.readAllStandardOutput();
    const QByteArray errors = m_process.readAllStandardError();
    for (const QByteArray& line : plan.split('\n'))
        if (!line.isEmpty())
            m_notifier.ShowNotice(UserMessage::AsItIs(line.toStdString()));
    for (const QByteArray& line : errors.split('\n'))
        if (!line.isEmpty())
            m_notifier.Tell(failed ? CUserNotifier::Severity::Error : CUserNotifier::Severity::Notice,
                            UserMessage::AsItIs(line.toStdString()));
}
