// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

// Every message the program gives a user, by name. The console, the journal, the API replies and the logs
// carry its English text (EnglishText); a window shows the text of the same name in its language.
enum class MessageId {
    // A text the same in every language (system error texts, paths): args[0].
    AsItIs,

    JobInProgress,
    SelectPort,
    SelectCheckbox,
    InvalidVspId,
    NoFreePortName,
    InsufficientMemory,
    ConfirmDeleteChecked,
    ConfirmDeleteAll,
    CreatingPort,
    LookingUpHosts,
    DeletingPort,
    ClosingProgram,
    WaitingForConnectionEnd,
    StrictBaudRateFailed,
    AlreadyStopped,
    AlreadyStarted,
    SocketNotClosed,
    NoSuchPort,
    BypassWithItself,
    StoreFreeAgain,
    // A disconnect of a port without a connection.
    NoConnection,

    // The rules of a port's settings.
    EnterHost,
    DuplicatedLocalPort,
    TelComWithUdp,
    TelComWithSsl,
    SslWithUdp,
    SslWithTelCom,
    ListenAddressNotNumeric,
    ListenAddressNotServerType,
    ListenAddressNotHostType,
    // The port name args[0] cannot be kept.
    PortNameNotKept,
    // The port name args[0] is not one a new port may take.
    PortNameNotNew,
    // The setting args[0] holds a control character.
    TextNotPlain,
    // The setting args[0] is longer than args[1] bytes.
    TextTooLong,
    // A far-end line format asked of a port without RFC 2217, which alone carries it.
    FarEndWithoutTelCom,
    TlsTrustNotChoice,

    // Backup files and scripts.
    NotOurFile,
    FileDamaged,
    ParseFailed,
    // The port limit, the listed ports and the ports to be added: args[0..2].
    PortLimit,
    ReplaceQuestion,
    PortInUse,
    ScriptError,
    DuplicatedPortName,
    EntryCountMismatch,
    // The port args[0] found no free name.
    NoFreeNameFor,
    StoreNotWritten,
    NoPortToBackUp,
    NoComSection,
    // A script's key args[0] gave args[1], out of args[2] to args[3]; the port takes args[4].
    ScriptValueReplaced,
    // The port args[0] is too long for a backup file.
    PortTooLong,
    // The port args[0] of a restore listens where another does.
    LocalPortClash,
    // Ports made under other names: pairs of the file's name and the name made, args[2k] and args[2k+1].
    PortsMadeAs,
};

// The number of message ids; MessageId values run from 0 to one less.
inline constexpr int MessageIdCount = static_cast<int>(MessageId::PortsMadeAs) + 1;

// The port of a file a message is about: its port name and the line of a script (its section's header, or
// the line of a key); 0 for a port of a backup, which has no lines.
struct ScriptSection {
    std::string portName;
    int line = 0;
};

// A message with the values it is filled with.
struct UserMessage {
    UserMessage(MessageId id = MessageId::AsItIs, std::vector<std::string> args = {},
                std::optional<ScriptSection> section = std::nullopt)
        : id(id), args(std::move(args)), section(std::move(section)) {}
    static UserMessage AsItIs(std::string text) { return {MessageId::AsItIs, {std::move(text)}}; }

    // A text as it is, and that text empty: nothing to say.
    bool Empty() const { return id == MessageId::AsItIs && (args.empty() || args[0].empty()); }

    MessageId id;
    std::vector<std::string> args;
    std::optional<ScriptSection> section;
};

// The English text of the message, byte for byte what the console, the journal and the API give.
std::string EnglishText(const UserMessage& message);
std::vector<std::string> EnglishTexts(const std::vector<UserMessage>& messages);
