// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CConsoleNotifier.h"
#include "CMetricsServer.h"
#include "CProgramCore.h"
#include "CScriptApplier.h"
#include "CServiceManagerLink.h"

#include <QObject>

#include <memory>
#include <optional>

class CStartSequence;

// The program without any window: the port engine on the store and program log of the start sequence,
// until a signal (SIGTERM, SIGINT, SIGHUP unless it reloads a script, SIGQUIT) asks it to end; then every
// port's device is deleted, the store is left as it is, and the event loop ends with 0. Other programs of the
// user and the command line's bulk jobs reach it on the control socket; standard error tells every port made
// and every change of its link.
class CHeadlessProgram : public QObject {
    Q_OBJECT
public:
    // `metrics`: where to serve the metrics over HTTP; nowhere when not given. `script`: the script the
    // ports are made to match once they are loaded and at every Reload(); an empty path names none.
    CHeadlessProgram(CStartSequence& start, std::optional<MetricsAddress> metrics,
                     std::optional<QString> script);

    // Loads the stored ports and starts the supervision; a service manager hears of it once they are made.
    // A metrics address that cannot be listened on is told, and the ports run on without it.
    void Start();
    // The exit procedure; while a job runs it waits for the job to end first.
    void RequestExit();
    // Whether SIGHUP applies the script again rather than ending the program: started with one.
    bool Reloads() const { return m_script.has_value(); }
    // Applies the script again; tells that there is none when its path is empty.
    void Reload();

private:
    CConsoleNotifier m_notifier;
    CProgramCore m_core;
    CPortEngine& m_engine;
    CServiceManagerLink m_serviceManager;
    std::optional<MetricsAddress> m_metricsAddress;
    std::unique_ptr<CMetricsServer> m_metrics;
    std::optional<QString> m_script;
    std::unique_ptr<CScriptApplier> m_applier;
    bool m_exiting = false;
};
