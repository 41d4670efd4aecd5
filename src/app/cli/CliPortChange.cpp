// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliPortChange.h"

#include "CCommandTarget.h"
#include "CStorePorts.h"
#include "CTakenPortNames.h"
#include "CliOutput.h"
#include "Paths.h"

#include <string>

namespace {

// Told after a successful change made on the store, in place of the instance's note on where the
// change took effect.
constexpr const char* StoreChangedText =
    "No Tolvex is running: the change is saved in the store and takes effect when Tolvex starts.";

} // namespace

int RunPortChange(const QJsonObject& request, const std::function<QJsonObject(CStorePorts& store)>& onStore,
                  const std::function<void(const QJsonObject& reply)>& done) {
    CCommandTarget target;
    QJsonObject reply;
    bool onTheStore = false;
    // An instance gets the request as it is. A store gets onStore, run on a CStorePorts built over
    // the target's store and the names taken in the runtime directory.
    switch (target.Reach(true)) {
    case CCommandTarget::Found::Instance:
        reply = target.Instance().Request(request);
        break;
    case CCommandTarget::Found::Store: {
        CTakenPortNames names(target.Store(), tolvex_paths::RuntimeDirectory());
        CStorePorts store(target.Store(), names);
        // The store's reply goes through the same Report as an instance's, so onStore must give
        // "ok" and, on refusal, an "error" with "message" and "code".
        reply = onStore(store);
        onTheStore = true;
        break;
    }
    case CCommandTarget::Found::InstanceWithoutApi:
        cli_output::Tell("The running Tolvex has no api.sock: end it and start this version to change "
                         "single ports.");
        return cli_output::Refused;
    case CCommandTarget::Found::NoInstance:
    case CCommandTarget::Found::Failed:
        cli_output::Tell(target.Failure());
        return cli_output::Refused;
    }
    // Report has already told a refusal's message. `done` and the note on where the change took
    // effect run only on success, `done` first.
    const int exitCode = cli_output::Report(reply);
    if (exitCode == cli_output::Done) {
        if (done)
            done(reply);
        if (onTheStore)
            cli_output::Tell(StoreChangedText);
        else
            target.TellWhereChanged();
    }
    return exitCode;
}

int RunLive(const char* what, const std::function<int(CApiClient& instance)>& live) {
    CCommandTarget target;
    const CCommandTarget::Found found = target.Reach(false);
    // Only a reached instance runs `live`.
    if (found == CCommandTarget::Found::Instance)
        return live(target.Instance());
    if (found == CCommandTarget::Found::Failed) {
        cli_output::Tell(target.Failure());
        return cli_output::Refused;
    }
    // Every outcome other than Instance and Failed gets this message, including a running Tolvex
    // without api.sock.
    cli_output::Tell(std::string("No Tolvex is running: ") + what +
                     " needs a running Tolvex (the window, or tolvex --headless).");
    return cli_output::Refused;
}
