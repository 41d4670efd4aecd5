// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramLookup.h"

#include <QThreadPool>
#include <utility>
#include <vector>

namespace {

// One thread: the lookups read the same process table, and several at once would only contend for it.
QThreadPool& LookupThread() {
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

} // namespace

// The lookups started since the last walk began; one walk of the process table answers them all, so
// hundreds of ports opened at once cost a few walks, not hundreds.
struct ProgramLookup::Waiting {
    std::mutex mutex;
    std::vector<std::pair<DeviceNode, std::shared_ptr<ProgramLookup>>> lookups;
    bool walkQueued = false;

    // Kept to the end, as the thread is: a walk may still run while the program exits.
    static Waiting& Instance() {
        static Waiting* const waiting = new Waiting;
        return *waiting;
    }
};

ProgramLookup::ProgramLookup(QObject* receiver, std::function<void()> found)
    : m_receiver(receiver), m_found(std::move(found)) {}

std::shared_ptr<ProgramLookup> ProgramLookup::Start(const DeviceNode& device, QObject* receiver,
                                                    std::function<void()> found) {
    std::shared_ptr<ProgramLookup> lookup(new ProgramLookup(receiver, std::move(found)));
    Waiting& waiting = Waiting::Instance();
    std::lock_guard lock(waiting.mutex);
    waiting.lookups.emplace_back(device, lookup);
    if (!std::exchange(waiting.walkQueued, true))
        LookupThread().start(&ProgramLookup::Walk);
    return lookup;
}

void ProgramLookup::Walk() {
    Waiting& waiting = Waiting::Instance();
    std::vector<std::pair<DeviceNode, std::shared_ptr<ProgramLookup>>> lookups;
    {
        std::lock_guard lock(waiting.mutex);
        lookups.swap(waiting.lookups);
        waiting.walkQueued = false;
    }
    std::set<DeviceNode> devices;
    for (const auto& [device, lookup] : lookups)
        devices.insert(device);
    const std::map<DeviceNode, HoldingProgram> programs = FindProgramsHolding(devices);
    for (const auto& [device, lookup] : lookups)
        lookup->Finish(programs.at(device));
}

void ProgramLookup::Finish(const HoldingProgram& program) {
    std::lock_guard lock(m_mutex);
    m_program = program;
    m_finished = true;
    m_done.notify_all();
    // Posted while the lock keeps Cancel, and so the receiver's end, waiting: a receiver that goes later
    // takes the posted call with it.
    if (m_receiver)
        QMetaObject::invokeMethod(m_receiver, std::move(m_found), Qt::QueuedConnection);
    m_receiver = nullptr;
}

bool ProgramLookup::IsDone() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

HoldingProgram ProgramLookup::Wait() const {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_finished; });
    return m_program;
}

void ProgramLookup::Cancel() {
    std::lock_guard lock(m_mutex);
    m_receiver = nullptr;
    m_found = nullptr;
}
