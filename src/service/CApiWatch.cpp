// SPDX-License-Identifier: GPL-3.0-or-later
#include "CApiWatch.h"

#include "CPortEngine.h"
#include "CVSPDataEx.h"
#include "MessageJson.h"
#include "PortDevice.h"
#include "PortJson.h"
#include "PortStatusJson.h"

#include <QDateTime>

namespace {

const char* OutcomeName(CPortEngine::JobOutcome outcome) {
    switch (outcome) {
    case CPortEngine::JobOutcome::Done:
        return "done";
    case CPortEngine::JobOutcome::NothingToDo:
        return "nothing_to_do";
    case CPortEngine::JobOutcome::Failed:
        break;
    }
    return "failed";
}

} // namespace

CApiWatch::CApiWatch(CPortEngine& engine, Listening listening, Sink sink)
    : CPortRowsWatch(engine.Rows()), m_engine(engine), m_listening(std::move(listening)),
      m_sink(std::move(sink)) {
    connect(&m_engine, &CPortEngine::PortSettingsChanged, this, [this](int vspId) {
        if (!m_listening())
            return;
        if (const CVSPDataEx* port = m_engine.Find(vspId))
            TellPort("port_changed", port->PortName, QJsonObject{{"port", port_json::Settings(*port)}});
    });
    connect(&m_engine, &CPortEngine::JobStarted, this, [this](const QString& job) {
        Tell(QJsonObject{{"event", "job_started"}, {"job", job}});
    });
    // Each change as it was, named from the event loop: a job shows its panel before it is started and
    // named.
    connect(&m_engine.Progress(), &CJobProgress::Changed, this, [this] {
        if (!m_listening())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, progress = message_json::Progress(m_engine.Progress().Now())] {
                Tell(QJsonObject{{"event", "progress"}, {"job", m_engine.JobName()}, {"progress", progress}});
            },
            Qt::QueuedConnection);
    });
    connect(&m_engine, &CPortEngine::JobEnded, this,
            [this](const QString& job, CPortEngine::JobOutcome outcome) {
                Tell(QJsonObject{{"event", "job_ended"}, {"job", job}, {"outcome", OutcomeName(outcome)}});
            });
}

QString CApiWatch::Now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

void CApiWatch::Tell(QJsonObject event) {
    if (!m_listening())
        return;
    event.insert("time", Now());
    m_sink(event);
}

void CApiWatch::TellPort(const char* kind, const std::string& name, QJsonObject fields) {
    fields.insert("event", QLatin1String(kind));
    fields.insert("name", QString::fromStdString(name));
    Tell(std::move(fields));
}

void CApiWatch::OnPortListed(int vspId) {
    const CVSPDataEx* port = m_engine.Find(vspId);
    if (!port)
        return;
    // The row is drawn next: what it will show of a port that starts as it is now is no news.
    m_told[vspId] = Told{port->PortName, PortStatusOf(*port, port->Runtime(), port->Side())};
    TellPort("port_added", port->PortName);
}

void CApiWatch::OnPortUnlisted(int vspId) {
    // The record may be gone already; its name was kept.
    const auto told = m_told.find(vspId);
    if (told == m_told.end())
        return;
    TellPort("port_removed", told->second.name);
    m_told.erase(told);
}

void CApiWatch::OnPortChanged(int vspId) {
    CVSPDataEx* port = m_engine.Find(vspId);
    const auto told = m_told.find(vspId);
    if (!port || told == m_told.end())
        return;
    const PortStatus& shown = port->ShownStatus();
    if (IsLinkNews(told->second.link, shown)) {
        told->second.link = shown;
        if (m_listening())
            TellPort("link", port->PortName, port_status_json::Link(shown));
    }
    PortDevice* device = port->Device();
    const bool opened = device && device->IsOpened();
    Told& state = told->second;
    if (opened && state.open == Open::No)
        state.open = Open::Untold;
    // The opener is looked up away from the event loop, and asking for it before it is known would
    // wait for the lookup, with every port's bytes held meanwhile; the row changes again once it is
    // known. An application gone before that is told with what is known of it, before its close.
    if (state.open == Open::Untold && (!opened || device->IsProgramKnown())) {
        state.open = Open::Told;
        TellPort("opened", port->PortName,
                 QJsonObject{{"pid", device->GetProgramId()},
                             {"program", QString::fromStdString(device->GetProgramName())}});
    }
    if (!opened && state.open == Open::Told) {
        state.open = Open::No;
        TellPort("closed", port->PortName);
    }
}
