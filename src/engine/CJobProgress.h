// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CNotifierRelay.h"

#include <QObject>

#include <optional>

// What the progress panel and the message dialog show of the running job.
struct JobProgress {
    bool panelShown = false;
    UserMessage label;
    int range = 0;
    int done = 0;
    // The message dialog's text while it is shown.
    std::optional<UserMessage> dialog;
};

// Passes what the engine tells the user on to the notifier that shows it, and keeps what the progress
// panel and the message dialog show, so that a client watching from elsewhere can be told and show the
// same.
class CJobProgress : public QObject, public CNotifierRelay {
    Q_OBJECT
public:
    explicit CJobProgress(CUserNotifier& shown) { Attach(shown); }

    const JobProgress& Now() const { return m_now; }

    void ShowProgressPanel(const UserMessage& label, int range) override;
    void AdvanceProgress() override;
    void HideProgressPanel() override;
    void ShowMessageDialog(const UserMessage& message) override;
    void HideMessageDialog() override;

signals:
    void Changed();

private:
    JobProgress m_now;
};

// Shows progress as it is told from elsewhere, a whole state at a time, through the calls a notifier
// takes: only what differs from what it showed last.
class ProgressReplay {
public:
    explicit ProgressReplay(CUserNotifier& shown) : m_shown(shown) {}

    void Show(const JobProgress& now);

private:
    CUserNotifier& m_shown;
    JobProgress m_replayed;
};
