// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class CPortListModel;

// The base of what follows the port list from outside the window: it hears of rows added, rows about to
// go (their records may be gone already) and rows changed, each as a range of rows.
class CPortRowsWatch : public QObject {
public:
    explicit CPortRowsWatch(CPortListModel& rows);

protected:
    virtual void OnRowsInserted(int first, int last) = 0;
    virtual void OnRowsRemoved(int first, int last) = 0;
    virtual void OnRowsChanged(int first, int last) = 0;
};
