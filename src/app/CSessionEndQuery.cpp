// SPDX-License-Identifier: GPL-3.0-or-later
#include "CSessionEndQuery.h"

#include "CPortEngine.h"
#include "CVSPDataEx.h"
#include "CVSPLog.h"
#include "MessageBoxes.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QThread>

CSessionEndQuery::CSessionEndQuery(CPortEngine& engine, CVSPLog& programLog, QWidget& window, int scanPauseMs)
    : m_engine(engine), m_programLog(programLog), m_window(window), m_scanPauseMs(scanPauseMs) {
    // A direct connection, so the answer is given inside the session manager's call rather than
    // later from the event loop.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &CSessionEndQuery::OnCommitData,
            Qt::DirectConnection);
    connect(qGuiApp, &QCoreApplication::aboutToQuit, this, [this] {
        // The session end is logged only when the last query agreed.
        if (m_agreed)
            m_programLog.WriteSystemText("OnEndSession");
    });
}

void CSessionEndQuery::OnCommitData(QSessionManager& manager) {
    // A refusal cancels the end of the session; an agreement releases the manager. A box is shown
    // only when the manager allows error interaction.
    if (!Query([&manager] { return manager.allowsErrorInteraction(); }))
        manager.cancel();
    else
        manager.release();
}

bool CSessionEndQuery::Query(const std::function<bool()>& mayShowBox) {
    m_programLog.WriteSystemText("OnQueryEndSession");
    // Cleared first, so a refusal after an earlier agreement is not logged as a session end.
    m_agreed = false;
    // With ScanCount 10, scans 1 to 9 each pause while a port is still open, and scan 10 refuses:
    // nine pauses, about nine seconds at the default. An empty list or no open port ends the loop
    // at once.
    for (int scan = 1; m_engine.Rows().RowCount() > 0 && AnyPortOpen(); ++scan) {
        if (scan == ScanCount) {
            if (mayShowBox())
                ShowBox(&m_window, BoxKind::Error, UiText(text_id::PortInUseAtExit));
            return false;
        }
        // The question blocks the session, so it waits here rather than in the event loop.
        QThread::msleep(static_cast<unsigned long>(m_scanPauseMs));
    }
    // Devices are deleted only once no port is open; the stored ports are not touched.
    DeleteDevices();
    m_agreed = true;
    return true;
}

bool CSessionEndQuery::AnyPortOpen() const {
    const CPortListModel& rows = m_engine.Rows();
    for (int row = 0; row < rows.RowCount(); ++row) {
        CVSPDataEx* port = m_engine.Find(rows.VspIdAt(row));
        // A listed row without a port in the engine is skipped.
        if (port && port->IsOpened())
            return true;
    }
    return false;
}

void CSessionEndQuery::DeleteDevices() {
    const CPortListModel& rows = m_engine.Rows();
    for (int row = 0; row < rows.RowCount(); ++row) {
        CVSPDataEx* port = m_engine.Find(rows.VspIdAt(row));
        if (port && port->Device())
            port->Device()->Delete();
    }
}
