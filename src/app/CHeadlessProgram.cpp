// SPDX-License-Identifier: GPL-3.0-or-later
#include "CHeadlessProgram.h"

#include "CStartSequence.h"
#include "SupervisionPeriod.h"

#include <QCoreApplication>

CHeadlessProgram::CHeadlessProgram(CStartSequence& start, std::optional<MetricsAddress> metrics)
    : m_notifier(start.ProgramLog()), m_core(start, m_notifier), m_engine(m_core.Engine()),
      m_serviceManager(m_engine), m_metricsAddress(metrics) {
    connect(&m_engine, &CPortEngine::ExitFinished, this, [] { QCoreApplication::exit(0); });
}

void CHeadlessProgram::Start() {
    m_engine.SetSupervisionPeriod(ConfiguredSupervisionPeriodMs());
    if (m_metricsAddress) {
        m_metrics = std::make_unique<CMetricsServer>(m_engine);
        if (QString why; !m_metrics->Listen(*m_metricsAddress, why)) {
            m_notifier.ShowError(UserMessage::AsItIs("The metrics cannot be served on " + why.toStdString()));
            m_metrics.reset();
        }
    }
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
    m_core.ExitWhenNoJobRuns([this] {
        m_exiting = true;
        m_serviceManager.AnnounceStopping();
        m_engine.DeleteAllAtExit();
    });
}
