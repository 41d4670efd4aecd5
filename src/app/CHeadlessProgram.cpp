// SPDX-License-Identifier: GPL-3.0-or-later
#include "CHeadlessProgram.h"

#include "CStartSequence.h"
#include "SupervisionPeriod.h"

#include <QCoreApplication>

namespace {

// How often a requested exit looks again whether the running job has ended.
constexpr int ExitRetryMs = 100;

} // namespace

CHeadlessProgram::CHeadlessProgram(CStartSequence& start)
    : m_notifier(start.ProgramLog()), m_engine(start.Store(), start.ProgramLog(), m_notifier,
                                               CPortEngine::PtyPorts(start.RuntimeFolder().Path().string())),
      m_core(start, m_engine, m_notifier), m_serviceManager(m_engine) {
    m_exitRetry.setInterval(ExitRetryMs);
    connect(&m_exitRetry, &QTimer::timeout, this, &CHeadlessProgram::RequestExit);
    connect(&m_engine, &CPortEngine::ExitFinished, this, [] { QCoreApplication::exit(0); });
}

void CHeadlessProgram::Start() {
    m_engine.SetSupervisionPeriod(ConfiguredSupervisionPeriodMs());
    m_engine.Start();
    // The load runs as a job; with nothing stored there is none.
    if (m_engine.JobInProgress())
        connect(&m_engine, &CPortEngine::LoadFinished, &m_serviceManager, &CServiceManagerLink::AnnounceReady,
                Qt::SingleShotConnection);
    else
        m_serviceManager.AnnounceReady();
}

void CHeadlessProgram::RequestExit() {
    if (m_exiting)
        return;
    if (m_engine.JobInProgress()) {
        m_exitRetry.start();
        return;
    }
    m_exitRetry.stop();
    m_exiting = true;
    m_serviceManager.AnnounceStopping();
    m_engine.DeleteAllAtExit();
}
