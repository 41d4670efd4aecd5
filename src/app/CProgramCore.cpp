// SPDX-License-Identifier: GPL-3.0-or-later
#include "CProgramCore.h"

#include "CStartSequence.h"
#include "ConsoleLine.h"

// Members are built in their declaration order in the header, and later members take references to
// earlier ones; m_creationBlock, absent from this list, is default-built between m_takenNames and
// m_control by that order.
CProgramCore::CProgramCore(CStartSequence& start, CUserNotifier& notifier)
    : m_engine(start.Store(), start.ProgramLog(), notifier,
               CPortEngine::PtyPorts(start.RuntimeFolder().Path().string())),
      m_takenNames(start.Store(), start.RuntimeFolder().Path()), m_control(start.RuntimeFolder().Path()),
      m_creationRequests(m_engine, m_control, m_creationBlock, m_takenNames, notifier),
      m_transfer(m_engine, m_takenNames), m_transferRequests(m_control, m_transfer, start.ProgramLog()),
      m_api(m_engine, m_transfer, m_takenNames, start.RuntimeFolder(), start.AdminFolder(),
            start.ProgramLog(), notifier),
      m_linkReporter(m_engine, start.RuntimeFolder().Path().string(), TellOnConsole) {
    m_exitRetry.setSingleShot(true);
    m_exitRetry.setInterval(ExitRetryMs);
    // Each timeout tries the stored exit again; a job still running makes ExitWhenNoJobRuns
    // restart this single-shot timer.
    QObject::connect(&m_exitRetry, &QTimer::timeout, [this] { ExitWhenNoJobRuns(m_pendingExit); });
}

// A second call while an exit waits replaces the stored one, so only the latest exit runs.
void CProgramCore::ExitWhenNoJobRuns(std::function<void()> exit) {
    if (m_engine.JobInProgress()) {
        m_pendingExit = std::move(exit);
        m_exitRetry.start();
        return;
    }
    // The timer is stopped and the stored exit dropped, so a direct call made while a retry was
    // pending does not run the exit a second time.
    m_exitRetry.stop();
    m_pendingExit = nullptr;
    exit();
}
