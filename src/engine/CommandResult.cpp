// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandResult.h"

namespace {

// These are the refusals RefusalOfCode can return. None is not listed, so no code maps back to it,
// and NoFreeId shares "refused" with RuleBroken, which is listed first and so wins.
constexpr CommandRefusal Refusals[] = {
    CommandRefusal::JobInProgress, CommandRefusal::NoSuchPort,     CommandRefusal::PortInUse,
    CommandRefusal::RuleBroken,    CommandRefusal::AlreadyStopped, CommandRefusal::AlreadyStarted,
    CommandRefusal::LinkNotClosed, CommandRefusal::NotConnected,   CommandRefusal::Failed,
};

} // namespace

const char* RefusalCode(CommandRefusal refusal) {
    switch (refusal) {
    case CommandRefusal::None:
        return "";
    case CommandRefusal::JobInProgress:
        return "job_in_progress";
    case CommandRefusal::NoSuchPort:
        return "no_such_port";
    case CommandRefusal::PortInUse:
        return "port_in_use";
    case CommandRefusal::RuleBroken:
    case CommandRefusal::NoFreeId:
        return "refused";
    case CommandRefusal::AlreadyStopped:
        return "already_stopped";
    case CommandRefusal::AlreadyStarted:
        return "already_started";
    case CommandRefusal::LinkNotClosed:
        return "link_not_closed";
    case CommandRefusal::NotConnected:
        return "not_connected";
    case CommandRefusal::Failed:
        return "failed";
    }
    // Reached only for a value outside the named cases.
    return "failed";
}

// Any code not in the table, unknown or empty, reads as Failed.
CommandRefusal RefusalOfCode(const std::string& code) {
    for (CommandRefusal refusal : Refusals)
        if (code == RefusalCode(refusal))
            return refusal;
    return CommandRefusal::Failed;
}
