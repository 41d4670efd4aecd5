// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortRowsWatch.h"
#include "PortStatus.h"

#include <QJsonObject>
#include <QObject>

#include <functional>
#include <map>
#include <string>

class CPortEngine;

// The events the control socket's `watch` tells, each as one JSON object with its time: ports made,
// changed (with their settings) and removed, each change of a link's shown status (a failing link's
// retries told once, as IsLinkNews has it), an application opening or closing a port, jobs beginning
// and ending, and what the progress panel and the message dialog show of a job ("progress", naming the
// job). They are worked out from the engine's rows and signals as they change.
class CApiWatch : public CPortRowsWatch {
    Q_OBJECT
public:
    using Sink = std::function<void(const QJsonObject& event)>;
    // Whether anybody watches now; while nobody does, no event is made (what was told is still kept, so
    // a watcher that comes later hears only news).
    using Listening = std::function<bool()>;

    CApiWatch(CPortEngine& engine, Listening listening, Sink sink);

    // The time of an event as the socket writes it: "2026-12-13T10:00:00.123Z".
    static QString Now();

private:
    // An application's open: seen but not yet told while its program is being looked up.
    enum class Open { No, Untold, Told };
    struct Told {
        std::string name;
        PortStatus link;
        Open open = Open::No;
    };

    void OnPortListed(int vspId) override;
    void OnPortUnlisted(int vspId) override;
    void OnPortChanged(int vspId) override;
    void Tell(QJsonObject event);
    void TellPort(const char* kind, const std::string& name, QJsonObject fields = {});

    CPortEngine& m_engine;
    Listening m_listening;
    Sink m_sink;
    // What was last told of each listed port.
    std::map<int, Told> m_told;
};
