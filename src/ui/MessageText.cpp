// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageText.h"

#include "UiText.h"
#include "UiTextIds.h"

#include <QStringList>

std::optional<int> TextIdOf(MessageId id) {
    switch (id) {
    case MessageId::JobInProgress:
        // 184 has the same English text but is the window's own refusal to exit.
        return text_id::EngineJobInProgress;
    case MessageId::SelectPort:
        return text_id::SelectPort;
    case MessageId::SelectCheckbox:
        return text_id::SelectPortsToDelete;
    case MessageId::InvalidVspId:
        return text_id::InvalidVspId;
    case MessageId::InsufficientMemory:
        return text_id::InsufficientMemory;
    case MessageId::ConfirmDeleteChecked:
        return text_id::ConfirmDeleteChecked;
    case MessageId::ConfirmDeleteAll:
        return text_id::ConfirmDeleteAll;
    case MessageId::CreatingPort:
        return text_id::CreatingPort;
    case MessageId::DeletingPort:
        return text_id::DeletingPort;
    case MessageId::ClosingProgram:
        return text_id::ClosingProgram;
    case MessageId::WaitingForConnectionEnd:
        return text_id::WaitingForConnectionEnd;
    case MessageId::AlreadyStopped:
        return text_id::AlreadyStopped;
    case MessageId::AlreadyStarted:
        return text_id::AlreadyStarted;
    case MessageId::SocketNotClosed:
        return text_id::SocketNotClosed;
    case MessageId::EnterHost:
        return text_id::EnterHostAddress;
    case MessageId::DuplicatedLocalPort:
        return text_id::DuplicatedLocalPort;
    case MessageId::TelComWithUdp:
        return text_id::TelComWithUdp;
    case MessageId::TelComWithSsl:
        return text_id::TelComWithSsl;
    case MessageId::SslWithUdp:
        return text_id::SslWithUdp;
    case MessageId::SslWithTelCom:
        return text_id::SslWithTelCom;
    case MessageId::ListenAddressNotNumeric:
        return text_id::ListenAddressNotNumeric;
    case MessageId::ListenAddressNotServerType:
        return text_id::ListenAddressNotServerType;
    case MessageId::ListenAddressNotHostType:
        return text_id::ListenAddressNotHostType;
    case MessageId::NotOurFile:
        return text_id::NotOurFile;
    case MessageId::FileDamaged:
        return text_id::FileDamaged;
    case MessageId::ReplaceQuestion:
        return text_id::ReplaceQuestion;
    case MessageId::PortInUse:
        return text_id::PortInUse;
    case MessageId::ScriptError:
        return text_id::ScriptError;
    case MessageId::DuplicatedPortName:
        return text_id::DuplicatedPortName;
    case MessageId::PortsMadeAs:
        return text_id::ReportMadeAs;
    // Texts this program added without translations, texts of the system and the port limit, which is
    // shown as it is in every language.
    case MessageId::AsItIs:
    case MessageId::NoFreePortName:
    case MessageId::StrictBaudRateFailed:
    case MessageId::NoSuchPort:
    case MessageId::BypassWithItself:
    case MessageId::StoreFreeAgain:
    case MessageId::PortNameNotKept:
    case MessageId::PortNameNotNew:
    case MessageId::TextNotPlain:
    case MessageId::TextTooLong:
    case MessageId::FarEndWithoutTelCom:
    case MessageId::ScriptValueReplaced:
    case MessageId::TlsTrustNotChoice:
    case MessageId::ParseFailed:
    case MessageId::PortLimit:
    case MessageId::EntryCountMismatch:
    case MessageId::NoFreeNameFor:
    case MessageId::StoreNotWritten:
    case MessageId::NoPortToBackUp:
    case MessageId::NoComSection:
    case MessageId::PortTooLong:
    case MessageId::LocalPortClash:
        break;
    }
    return std::nullopt;
}

namespace {

// "COM1 of the file is made as COM3", a line each.
QString RenameLines(const std::vector<std::string>& names) {
    QStringList lines;
    for (std::size_t pair = 0; pair + 1 < names.size(); pair += 2)
        lines << UiText(text_id::ReportMadeAs)
                     .arg(QString::fromStdString(names[pair]), QString::fromStdString(names[pair + 1]));
    return lines.join(QLatin1Char('\n'));
}

QString BodyText(const UserMessage& message) {
    if (message.id == MessageId::PortsMadeAs)
        return RenameLines(message.args);
    if (const std::optional<int> id = TextIdOf(message.id))
        return UiText(*id);
    return QString::fromStdString(EnglishText({message.id, message.args}));
}

} // namespace

QString ShownText(const UserMessage& message) {
    if (!message.section)
        return BodyText(message);
    if (message.section->line == 0)
        return QString::fromStdString(message.section->portName) + QStringLiteral(": ") + BodyText(message);
    // The port and line of a script message ("[COM5] line 3: Script Error.") stay in front.
    return QStringLiteral("[%1] ").arg(QString::fromStdString(message.section->portName)) +
           UiText(text_id::ReportLine).arg(message.section->line) + QStringLiteral(": ") + BodyText(message);
}
