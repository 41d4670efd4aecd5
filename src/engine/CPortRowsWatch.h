// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class CPortListModel;

// The base of what follows the port list from outside the window: it hears, port by port, of rows added,
// rows about to go (their records may be gone already) and rows changed, each by the port's id.
class CPortRowsWatch : public QObject {
public:
    explicit CPortRowsWatch(CPortListModel& rows);

protected:
    virtual void OnPortListed(int /*vspId*/) {}
    virtual void OnPortUnlisted(int /*vspId*/) {}
    virtual void OnPortChanged(int /*vspId*/) {}
};
