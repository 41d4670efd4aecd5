// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProgramFinder.h"

#include <QObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The program holding a device, looked up on a worker thread shared by every port: the look walks every
// process's descriptors, and hundreds of ports opened at once would otherwise hold the event loop for
// seconds. Lookups started while a walk runs are answered together by the next one.
class ProgramLookup {
public:
    // Starts the lookup; `found` runs on `receiver`'s thread once the answer is in, unless the lookup was
    // cancelled first.
    static std::shared_ptr<ProgramLookup> Start(const DeviceNode& device, QObject* receiver,
                                                std::function<void()> found);

    // Any thread: the answer is in.
    bool IsDone() const;
    // Any thread: the answer, waiting for it if need be.
    HoldingProgram Wait() const;
    // Any thread: `found` will not run from now on (it may be running now on the receiver's thread).
    void Cancel();

private:
    struct Waiting;

    ProgramLookup(QObject* receiver, std::function<void()> found);
    // The lookup thread: answers every lookup started so far.
    static void Walk();
    void Finish(const HoldingProgram& program);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_done;
    bool m_finished = false;
    HoldingProgram m_program;
    QObject* m_receiver;
    std::function<void()> m_found;
};
