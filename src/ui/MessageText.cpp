// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageText.h"

#include "PortNameRules.h"
#include "PortStates.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <QStringList>

#include <map>

// Each message maps to a string-table id through the switch. The ids that reach the end get
// nullopt, and BodyText shows those as their English text.
std::optional<int> TextIdOf(MessageId id) {
    switch (id) {
    case MessageId::JobInProgress:
        // 184 has the same English text but is the window's own refusal to exit.
        return text_id::EngineJobInProgress;
    case MessageId::SelectPort:
        return text_id::SelectPort;
    case MessageId::SelectCheckbox:
        // The checkbox message uses the table's text that asks which ports to delete.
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
    case MessageId::LookingUpHosts:
        return text_id::LookingUpHosts;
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
        // This id is also used for each line of the rename report. BodyText builds that report
        // itself with RenameLines and does not pass it through FilledText.
        return text_id::ReportMadeAs;
    case MessageId::NoFreePortName:
        return text_id::NoFreePortName;
    case MessageId::StrictBaudRateFailed:
        return text_id::StrictBaudRateFailed;
    case MessageId::NoSuchPort:
        return text_id::NoSuchPort;
    case MessageId::BypassWithItself:
        return text_id::BypassWithItself;
    case MessageId::StoreFreeAgain:
        return text_id::StoreFreeAgain;
    case MessageId::NoConnection:
        return text_id::NoConnection;
    case MessageId::PortNameNotKept:
        return text_id::PortNameNotKept;
    case MessageId::PortNameNotNew:
        return text_id::PortNameNotNew;
    case MessageId::TextNotPlain:
        return text_id::TextNotPlain;
    case MessageId::TextTooLong:
        return text_id::TextTooLong;
    case MessageId::FarEndWithoutTelCom:
        return text_id::FarEndWithoutTelCom;
    case MessageId::ScriptValueReplaced:
        return text_id::ScriptValueReplaced;
    case MessageId::TlsTrustNotChoice:
        return text_id::TlsTrustNotChoice;
    case MessageId::ParseFailed:
        return text_id::ParseFailed;
    case MessageId::EntryCountMismatch:
        return text_id::EntryCountMismatch;
    case MessageId::NoFreeNameFor:
        return text_id::NoFreeNameFor;
    case MessageId::StoreNotWritten:
        return text_id::StoreNotWritten;
    case MessageId::NoPortToBackUp:
        return text_id::NoPortToBackUp;
    case MessageId::NoComSection:
        return text_id::NoComSection;
    case MessageId::PortTooLong:
        return text_id::PortTooLong;
    case MessageId::LocalPortClash:
        // LocalPortClash shares the duplicated-local-port text; FilledText puts the port name in
        // brackets in front of it.
        return text_id::DuplicatedLocalPort;
    // Texts of the system, and the port limit, which is shown as it is in every language.
    case MessageId::AsItIs:
    case MessageId::PortLimit:
        break;
    }
    // AsItIs and PortLimit end here with nullopt, as does any value the switch does not list.
    return std::nullopt;
}

namespace {

// "COM1 of the file is made as COM3", a line each.
QString RenameLines(const std::vector<std::string>& names) {
    // The names come in pairs: the name in the file, then the name it was made as. The loop steps
    // by two and stops when fewer than two names remain, so an odd last name is dropped. For
    // example, {"COM1","COM3","COM2"} gives one line, and an empty list gives an empty string.
    QStringList lines;
    for (std::size_t pair = 0; pair + 1 < names.size(); pair += 2)
        lines << UiText(text_id::ReportMadeAs)
                     .arg(QString::fromStdString(names[pair]), QString::fromStdString(names[pair + 1]));
    return lines.join(QLatin1Char('\n'));
}

// The setting a refusal names by its label (see PortFields.h), in the interface language; a label the
// table has no text for as it is.
QString SettingText(const std::string& label) {
    // The map is built once, on the first call.
    static const std::map<std::string, int> ids = {{"port name", text_id::PortNameLabel},
                                                   {"comment", text_id::CommentLabel},
                                                   {"bypass partner's name", text_id::BypassPartnerLabel},
                                                   {"host", text_id::HostLabel},
                                                   {"listen address", text_id::ListenAddressLabel},
                                                   {"TLS trust", text_id::TlsTrustLabel},
                                                   {"TLS server name", text_id::TlsServerNameLabel}};
    const auto found = ids.find(label);
    // A label missing from the map is shown as it was given, untranslated.
    return found != ids.end() ? UiText(found->second) : QString::fromStdString(label);
}

// The text of the table's id filled with the message's values, as EnglishText fills the English one.
QString FilledText(int id, const UserMessage& message) {
    // An index past the message's values reads as an empty string. So a message with fewer values
    // than its text has placeholders still fills, with blanks.
    const auto arg = [&message](std::size_t index) {
        return QString::fromStdString(index < message.args.size() ? message.args[index] : std::string());
    };
    const QString text = UiText(id);
    switch (message.id) {
    case MessageId::PortNameNotKept:
        // The value is passed through port_name::Shown before it fills %1.
        return text.arg(QString::fromStdString(port_name::Shown(arg(0).toStdString())));
    case MessageId::PortNameNotNew:
        // %1 is the VspIdCount number and %2 is the shown port name.
        return text.arg(QString::number(VspIdCount),
                        QString::fromStdString(port_name::Shown(arg(0).toStdString())));
    case MessageId::TextNotPlain:
        return text.arg(SettingText(arg(0).toStdString()));
    case MessageId::TextTooLong:
        // %1 is the setting's translated label and %2 the second value as given.
        return text.arg(SettingText(arg(0).toStdString()), arg(1));
    case MessageId::ScriptValueReplaced:
        // The five values fill %1 to %5 in order.
        return text.arg(arg(0), arg(1), arg(2), arg(3), arg(4));
    case MessageId::NoFreeNameFor:
    case MessageId::PortTooLong:
        return text.arg(arg(0));
    case MessageId::LocalPortClash:
        // For example, the value "COM5" gives "[COM5] " followed by the table's text.
        return QStringLiteral("[%1] ").arg(arg(0)) + text;
    default:
        // Every other message takes the table's text as it is; any values it carries are not used.
        return text;
    }
}

QString BodyText(const UserMessage& message) {
    // This case is checked first because its values are name pairs for RenameLines, not
    // placeholders for the table text.
    if (message.id == MessageId::PortsMadeAs)
        return RenameLines(message.args);
    if (const std::optional<int> id = TextIdOf(message.id))
        return FilledText(*id, message);
    // A message with no table id is built as the English text from its id and values.
    return QString::fromStdString(EnglishText({message.id, message.args}));
}

} // namespace

QString ShownText(const UserMessage& message) {
    if (!message.section)
        return BodyText(message);
    // A line of 0 means the section names only the port. For example, port "COM5" gives "COM5: "
    // followed by the body.
    if (message.section->line == 0)
        return QString::fromStdString(message.section->portName) + QStringLiteral(": ") + BodyText(message);
    // The port and line of a script message ("[COM5] line 3: Script Error.") stay in front.
    return QStringLiteral("[%1] ").arg(QString::fromStdString(message.section->portName)) +
           UiText(text_id::ReportLine).arg(message.section->line) + QStringLiteral(": ") + BodyText(message);
}
