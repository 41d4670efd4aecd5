// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CVSPDataEx.h"
#include "UserMessage.h"

#include <functional>
#include <memory>
#include <string>

// What a job of the port engine uses of the engine: its start on the worker thread and the hand-over of
// its steps to the GUI thread, where the ports live.
class CJobHost {
public:
    // Codes of the job message by which a worker hands a step to the GUI thread.
    enum class JobCode {
        Register = 0,
        DeleteRecord = 1,
        DeletionEnd = 2,
        ExitEnd = 3,
        ShowText = 4,
        LoadEnd = 5,
        RestoreRegister = 6,
        RestoreEnd = 7,
        RestoreCreate = 8,
        CreateControl = 9,
        SingleCreateEnd = 10,
    };
    struct JobParam {
        std::unique_ptr<CVSPDataEx> record;
        CVSPDataEx* target = nullptr;
        int vspId = 0;
        UserMessage message;
    };

    virtual ~CJobHost() = default;

    // Runs the job on the worker, telling listeners when a job begins.
    virtual void StartJob(const char* name, std::function<void()> job) = 0;
    // A step of the running job failed: the job ends as failed.
    virtual void MarkJobFailed() = 0;
    // Runs the step on the GUI thread and waits for it.
    virtual void RunOnGuiThread(const std::function<void()>& step) = 0;
    // The job message: a worker's step, run on the GUI thread before the worker goes on.
    virtual void SendJobMessage(JobCode code, JobParam& param) = 0;
    // A new record, built on the GUI thread where its links will live.
    virtual std::unique_ptr<CVSPDataEx> NewRecord() = 0;
    // Makes the record's virtual port on the GUI thread and binds it; 0 when it could not be made.
    virtual int make_vsp_control(CVSPDataEx& port) = 0;
    // The port leaves its bypass pair; its partner forwards no more.
    virtual void ClearBypassPair(CVSPDataEx& port) = 0;
};
