// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class CEngineContext;
class CVSPDataEx;

// Notes a Telnet COM port whose peer has sent no negotiation 10 s after the link came up, once per
// connection, in the port's system log and the program log. Such a peer accepts the connection and never
// serves; without the note the port would look connected and nothing would say why no data flows. The
// link is left as it is.
class CSilentPeerWatch {
public:
    static constexpr int SilenceLimitMs = 10000;

    explicit CSilentPeerWatch(CEngineContext& context);

    // Another limit for the links that come up from now on, for tests that would otherwise wait the full
    // limit; the note keeps its words.
    void SetLimit(int limitMs) { m_limitMs = limitMs; }

    // The port's link came up; ports without Telnet COM port control are not watched.
    void Watch(CVSPDataEx& port);

private:
    void Check(int vspId, unsigned linkUp);

    CEngineContext& m_context;
    // Owns the pending checks, so that they end with the watch.
    QObject m_checks;
    int m_limitMs = SilenceLimitMs;
};
