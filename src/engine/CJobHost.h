// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CVSPDataEx.h"
#include "UserMessage.h"

#include <functional>
#include <memory>
#include <string>

// What a job of the port engine uses of the engine: its start on the worker thread and the steps it hands
// to the GUI thread, where the ports live.
class CJobHost {
public:
    virtual ~CJobHost() = default;

    // Runs the job on the worker, telling listeners when a job begins.
    virtual void StartJob(const char* name, std::function<void()> job) = 0;
    // A step of the running job failed: the job ends as failed.
    virtual void MarkJobFailed() = 0;
    // Runs the step on the GUI thread and waits for it.
    virtual void RunOnGuiThread(const std::function<void()>& step) = 0;

    // Steps of the deletion, exit and restore jobs: each runs on the GUI thread while the worker waits.
    // The job's notice for the user.
    virtual void ShowNotice(const UserMessage& message) = 0;
    // The port's record and row go; the progress moves on.
    virtual void ForgetPort(int vspId) = 0;
    virtual void FinishDeletion() = 0;
    virtual void FinishExit() = 0;
    // The restore's old ports are gone and their devices settled: its ports are made next.
    virtual void StartRestoreCreation() = 0;
    // A restored port joins the list (and the store, unless the store already holds the restore).
    virtual void AddRestoredPort(std::unique_ptr<CVSPDataEx> port) = 0;
    virtual void FinishRestore() = 0;
    // A new record, built on the GUI thread where its links will live.
    virtual std::unique_ptr<CVSPDataEx> NewRecord() = 0;
    // Makes the record's device on the GUI thread and binds it to its port; a record whose device could not
    // be made has none (HasDevice).
    virtual void CreateDevice(CVSPDataEx& port) = 0;
    // The port leaves its bypass pair; its partner forwards no more.
    virtual void ClearBypassPair(CVSPDataEx& port) = 0;
};
