// SPDX-License-Identifier: GPL-3.0-or-later
#include "CHeadlessProgram.h"

#include "CStartSequence.h"
#include "SupervisionPeriod.h"

#include <QCoreApplication>

// The applier exists only for a non-empty script path and is given the API socket's path.
// Reloads() is still true for an empty path, so Reload then warns instead.
CHeadlessProgram::CHeadlessProgram(CStartSequence& start, std::optional<MetricsAddress> metrics,
                                   std::optional<QString> script)
    : m_notifier(start.ProgramLog()), m_core(start, m_notifier), m_engine(m_core.Engine()),
      m_serviceManager(m_engine), m_metricsAddress(metrics), m_script(std::move(script)) {
    if (m_script && !m_script->isEmpty())
        m_applier = std::make_unique<CScriptApplier>(
            *m_script, QString::fromStdString(m_core.ApiServer().SocketPath().string()), m_notifier);
    // The event loop ends with 0 once the engine reports that its exit procedure has finished.
    connect(&m_engine, &CPortEngine::ExitFinished, this, [] { QCoreApplication::exit(0); });
}

void CHeadlessProgram::Start() {
    m_engine.SetSupervisionPeriod(ConfiguredSupervisionPeriodMs());
    if (m_metricsAddress) {
        m_metrics = std::make_unique<CMetricsServer>(m_engine);
        // A failed listen is reported with its reason and the metrics server is dropped; the ports
        // run on.
        if (QString why; !m_metrics->Listen(*m_metricsAddress, why)) {
            m_notifier.ShowError(UserMessage::AsItIs("The metrics cannot be served on " + why.toStdString()));
            m_metrics.reset();
        }
    }
    m_engine.Start();
    // The load runs as a job; with nothing stored there is none. The script changes the loaded ports.
    const auto loaded = [this] {
        m_serviceManager.AnnounceReady();
        if (m_applier)
            m_applier->Apply();
    };
    // When starting the engine leaves a job running (the load), readiness and the script wait for
    // one LoadFinished; otherwise they run at once.
    if (m_engine.JobInProgress())
        connect(&m_engine, &CPortEngine::LoadFinished, this, loaded, Qt::SingleShotConnection);
    else
        loaded();
}

void CHeadlessProgram::Reload() {
    if (m_applier)
        m_applier->Apply();
    else
        m_notifier.ShowWarning(UserMessage::AsItIs("No script to apply was given (--apply is empty)."));
}

// m_exiting is set only inside the callback. Once the exit steps have begun, later requests do
// nothing; a request that comes while a job is still awaited is passed on again.
void CHeadlessProgram::RequestExit() {
    if (m_exiting)
        return;
    m_core.ExitWhenNoJobRuns([this] {
        m_exiting = true;
        m_serviceManager.AnnounceStopping();
        m_engine.DeleteAllAtExit();
    });
}
