// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortRowsWatch.h"
#include "ConsoleLine.h"

#include <QObject>

#include <functional>
#include <map>
#include <string>

class CPortEngine;
class CVSPDataBasic;
class CVSPDataEx;

// Tells, one line each, what a program without a window does with its ports: every port made (the full
// path of its link), every settled change of its network link's shown status with the error text, and
// every port taken down. A link that fails the same way on every retry is told once.
class CLinkStateReporter : public CPortRowsWatch {
    Q_OBJECT
public:
    using Sink = std::function<void(const std::string& line, ConsolePriority priority)>;

    CLinkStateReporter(CPortEngine& engine, std::string portDirectory, Sink sink);

    // "COM3 -> 10.0.0.5:4001", "COM3 <- :4001" or "COM3 <-> [fd00::7]:4001": the port and its peer.
    static std::string LinkName(const CVSPDataBasic& port);
    // What the link's shown status says, empty for states on the way to another one.
    std::string StateText(const CVSPDataEx& port) const;

private:
    void OnPortListed(int vspId) override;
    void OnPortUnlisted(int vspId) override;
    void OnPortChanged(int vspId) override;
    void Tell(int vspId, const std::string& line, ConsolePriority priority);

    CPortEngine& m_engine;
    std::string m_portDirectory;
    Sink m_sink;
    // The last link line told of each port.
    std::map<int, std::string> m_told;
    // The name each listed port was made with.
    std::map<int, std::string> m_portNames;
};
