// SPDX-License-Identifier: GPL-3.0-or-later
#include "CCommandTarget.h"

#include "CRegistryDatabase.h"
#include "CRegistryStore.h"
#include "CStartSequence.h"
#include "CliOutput.h"
#include "ErrorText.h"
#include "Paths.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

// The instance lock is the one a running or starting Tolvex holds in the runtime folder; a command
// that changes the store takes it as well, so the two never work on the store at once.
constexpr const char* InstanceLockName = "Tolvex.lock";
// Held by a command only while it holds the store; CommandHoldsStore probes it to tell a busy
// command apart from a Tolvex that holds the instance lock.
constexpr const char* CommandLockName = "Tolvex.command.lock";
// How long a Tolvex that holds its lock may take to open its sockets.
constexpr auto StartingTime = std::chrono::seconds(10);
// How long api.sock may follow control.sock before the instance counts as one without it.
constexpr auto ApiSocketGrace = std::chrono::seconds(2);

} // namespace

namespace {

// A function-local static, so FromEnvironment runs once, on first use, and every CCommandTarget in
// the process shares the same choice until Choose overwrites it.
ApiSocketTarget& ChosenTarget() {
    static ApiSocketTarget target = ApiSocketTarget::FromEnvironment();
    return target;
}

} // namespace

void CCommandTarget::Choose(const ApiSocketTarget& target) {
    ChosenTarget() = target;
}

const ApiSocketTarget& CCommandTarget::Chosen() {
    return ChosenTarget();
}

CCommandTarget::CCommandTarget() = default;
CCommandTarget::~CCommandTarget() = default;

CCommandTarget::Found CCommandTarget::Fail(std::string why) {
    m_failure = std::move(why);
    return Found::Failed;
}

// The whole connection result is kept in m_reached, so callers can tell a refusal, which ends the
// search, from no instance answering, which may lead to the store.
bool CCommandTarget::ConnectInstance() {
    m_reached = m_client.Connect(Chosen());
    return m_reached.status == ApiSocketTarget::Connection::Status::Connected;
}

void CCommandTarget::TellWhereChanged() {
    if (!Chosen().IsDefault())
        cli_output::Tell("Changed on " + Chosen().Description() + ".");
}

// The order matters: a plain connect first, then a refusal fails at once, a target other than the
// default never falls back to the store, and a caller that only reads stops before any lock is
// taken.
CCommandTarget::Found CCommandTarget::Reach(bool changesStore) {
    if (ConnectInstance())
        return Found::Instance;
    if (m_reached.status == ApiSocketTarget::Connection::Status::Refused)
        return Fail(m_reached.reason);
    if (!Chosen().IsDefault())
        return Fail(m_reached.reason + " No other Tolvex and no store was used instead.");
    // Taking the instance lock only to look would turn away a Tolvex starting meanwhile.
    if (!changesStore)
        return Found::NoInstance;
    m_folder = CStartSequence::ClaimProgramRuntimeFolder();
    if (!m_folder.IsUsable())
        return Fail(m_folder.Error());
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + StartingTime;
    std::optional<Clock::time_point> controlSocketSeen;
    while (true) {
        // Acquired means no Tolvex holds the instance lock, so the store is taken; HeldElsewhere
        // means a Tolvex, or another command, holds it, and the loop looks further.
        switch (m_instanceLock.Acquire(m_folder, InstanceLockName)) {
        case CInstanceLock::Result::Acquired:
            return TakeStore();
        case CInstanceLock::Result::Failed:
            return Fail(std::string(InstanceLockName) + ": " + SystemErrorText(m_instanceLock.Error()));
        case CInstanceLock::Result::HeldElsewhere:
            break;
        }
        // A command that changes the store also holds the instance lock, so HeldElsewhere alone
        // cannot tell it from a Tolvex; the command lock decides.
        if (CommandHoldsStore())
            return Fail(BusyText);
        if (ConnectInstance())
            return Found::Instance;
        if (m_reached.status == ApiSocketTarget::Connection::Status::Refused)
            return Fail(m_reached.reason);
        const Clock::time_point now = Clock::now();
        // The moment control.sock first appears is kept; api.sock then gets ApiSocketGrace. For
        // example, control.sock seen at 3.0 s and still no connection at 5.0 s gives
        // InstanceWithoutApi.
        if (!controlSocketSeen && std::filesystem::exists(m_folder.Path() / "control.sock"))
            controlSocketSeen = now;
        if (controlSocketSeen && now - *controlSocketSeen >= ApiSocketGrace)
            return Found::InstanceWithoutApi;
        if (now >= deadline)
            return Fail("A Tolvex holds " + std::string(InstanceLockName) + " but answers on no socket.");
        // Polling every 100 ms gives about 100 attempts within the 10 s StartingTime.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool CCommandTarget::CommandHoldsStore() const {
    CInstanceLock probe;
    // Only HeldElsewhere counts as busy, so a probe that fails for another reason does not report
    // a command as holding the store.
    return probe.Acquire(m_folder, CommandLockName) == CInstanceLock::Result::HeldElsewhere;
}

CCommandTarget::Found CCommandTarget::TakeStore() {
    // Waits instead of failing when the command lock is held; the instance lock is already held at
    // this point.
    if (m_commandLock.Acquire(m_folder, CommandLockName, CInstanceLock::Wait::Yes) !=
        CInstanceLock::Result::Acquired)
        return Fail(std::string(CommandLockName) + ": " + SystemErrorText(m_commandLock.Error()));
    // OpenStore has already set m_failure, so no text is added here.
    if (!OpenStore())
        return Found::Failed;
    // OpenStore accepts a store that may only be read, which suits a caller that only reads it; a
    // caller that changes it is refused here, before anything is changed.
    if (m_database->IsReadOnly())
        return Fail("The store file " + tolvex_paths::StoreDatabasePath().string() +
                    " may only be read: nothing was changed.");
    return Found::Store;
}

bool CCommandTarget::OpenStore() {
    m_database = std::make_unique<CRegistryDatabase>(tolvex_paths::StoreDatabasePath());
    if (!m_database->IsUsable()) {
        m_failure = m_database->OpenError();
        return false;
    }
    // m_store is declared after m_database, so it is destroyed first and never outlives the
    // database it was built on.
    m_store = std::make_unique<CRegistryStore>(*m_database);
    return true;
}
