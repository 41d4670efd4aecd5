// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UserMessage.h"

#include <string>

// Why an engine command did not do what it was asked.
enum class CommandRefusal {
    None,
    JobInProgress,  // another job runs
    NoSuchPort,     // a name or id that names no listed port
    PortInUse,      // an application holds the port
    RuleBroken,     // the settings break a rule of the port settings
    NoFreeId,       // every port id is taken
    AlreadyStopped, // stop of a stopped port
    AlreadyStarted, // start of a started port
    LinkNotClosed,  // start while the link is still going down
    NotConnected,   // disconnect of a port without a connection
    Failed,         // the command ran and the system refused a step
};

// The refusal as the control socket names it ("job_in_progress"), and back; an unknown code reads as
// Failed.
const char* RefusalCode(CommandRefusal refusal);
CommandRefusal RefusalOfCode(const std::string& code);

// What an engine command did: done, or refused with the reason and the message a user is shown (none
// when the message is empty). `name` is the port concerned.
struct CommandResult {
    CommandRefusal refusal = CommandRefusal::None;
    UserMessage message;
    std::string name;
    // The id of a port the command made.
    int vspId = 0;

    static CommandResult Done() { return {}; }
    static CommandResult Refused(CommandRefusal why, UserMessage message, std::string name = {}) {
        return {why, std::move(message), std::move(name), 0};
    }
    // The message's English text, as the command line and the API give it.
    std::string Text() const { return EnglishText(message); }
    bool IsDone() const { return refusal == CommandRefusal::None; }
    explicit operator bool() const { return IsDone(); }
};
