// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortFields.h"

#include <algorithm>
#include <array>

namespace port_fields {

namespace {

// Switches hold 0 or 1; Take folds any nonzero value to 1 instead of checking this range.
constexpr Range SwitchRange{0, 1};
// What the store and the files may hold of a network port; a link needs 1 or more (see the rules).
constexpr Range NetPortRange{0, 65535};
// Scripts have always refused the highest port number, 65535, and given the default instead.
constexpr Range ScriptNetPortRange{1, 65534};

// A port name as the store keys it, and the longest host name the resolver looks up.
constexpr std::size_t MaxNameBytes = 64;
constexpr std::size_t MaxHostBytes = 255;
// Limit for the listen address text (LocalAddr).
constexpr std::size_t MaxAddressBytes = 64;
// What is left of a backup entry's 2,048 bytes when every other text is as long as it may be, rounded
// down: a comment never makes a backup fail.
constexpr std::size_t MaxCommentBytes = 1024;
// What is left after that for the two texts of a TLS client's check, which a backup holds only when set.
constexpr std::size_t MaxTlsTrustBytes = 128;
constexpr std::size_t MaxTlsServerNameBytes = 192;

// Every switch built here is stored as a DWORD in the range 0..1 with the given effect; each
// caller then adds its own backup, script and JSON forms.
Field SwitchField(const char* name, NumberAccess access, Effect effect) {
    Field field{name};
    field.number = access;
    field.range = SwitchRange;
    field.effect = effect;
    field.store = StoreForm::Dword;
    return field;
}

// The order of the returned array is the order All() yields, so it is the order in which ReadPort
// and SavePort walk the fields and in which the By* lookups find their first match; backupOrder
// sets the backup order separately.
std::array<Field, 24> MakeRows() {
    Field portName{"PortName", &PortSettings::PortName};
    portName.label = "port name";
    portName.maxBytes = MaxNameBytes;
    portName.checks = PlainText | PortNameCheck;
    portName.store = StoreForm::String;
    // The comma operator sets the three members in sequence within one statement, as it does in
    // the rows below.
    portName.backupElement = 1, portName.backup = BackupForm::Text, portName.backupOrder = 1;
    portName.jsonKey = "name", portName.json = JsonForm::Text;

    Field comment{"PortComments", &PortSettings::PortComments};
    comment.label = "comment";
    comment.maxBytes = MaxCommentBytes;
    comment.checks = PlainText;
    comment.effect = Effect::Keeps;
    comment.store = StoreForm::String;
    comment.backupElement = 2, comment.backup = BackupForm::Text, comment.backupOrder = 2;
    comment.scriptKey = "Comment=", comment.script = ScriptForm::Text;
    comment.jsonKey = "comment", comment.json = JsonForm::Text;
    comment.option = "--comment";

    // The start switch: a disabled port is made stopped. The engine starts or stops a running port as
    // the switch changes; nothing else of the link depends on it.
    Field autoStart = SwitchField("AutoStart", Number<&PortSettings::AutoStart>(), Effect::Keeps);
    // ReadPort passes readDefault as the value for a missing entry, so a store without AutoStart
    // loads the port as enabled.
    autoStart.readDefault = 1;
    autoStart.backupElement = 22, autoStart.backup = BackupForm::Byte, autoStart.backupOrder = 22;
    autoStart.backupWhenSet = true;
    autoStart.scriptKey = "AutoStart=", autoStart.script = ScriptForm::Flag;
    autoStart.jsonKey = "enabled", autoStart.json = JsonForm::Switch;

    // Marked Restart, so toggling it makes RestartsLink report true.
    Field tls = SwitchField("SSLUse", Number<&PortSettings::SSLUse>(), Effect::Restart);
    tls.backupElement = 3, tls.backup = BackupForm::Byte, tls.backupOrder = 3;
    tls.scriptKey = "SSL=", tls.script = ScriptForm::Flag;
    tls.jsonKey = "tls", tls.json = JsonForm::Switch;
    tls.option = "--tls";

    // Stores of earlier versions always hold 1, and their links always had keep-alive: a missing value is
    // on. A TCP socket takes it when it is made, so a change opens the link again.
    Field keepAlive = SwitchField("KeepAlive", Number<&PortSettings::KeepAlive>(), Effect::Restart);
    keepAlive.readDefault = 1;
    keepAlive.backupElement = 23, keepAlive.backup = BackupForm::Byte, keepAlive.backupOrder = 23;
    keepAlive.backupWhenSet = true;
    keepAlive.scriptKey = "KeepAlive=", keepAlive.script = ScriptForm::Flag;
    keepAlive.jsonKey = "keep_alive", keepAlive.json = JsonForm::Switch;
    keepAlive.option = "--keep-alive";

    Field telCom = SwitchField("TelComUse", Number<&PortSettings::TelComUse>(), Effect::Restart);
    telCom.backupElement = 9, telCom.backup = BackupForm::Byte, telCom.backupOrder = 9;
    telCom.scriptKey = "RFC2217=", telCom.script = ScriptForm::Flag;
    telCom.jsonKey = "rfc2217", telCom.json = JsonForm::Switch;
    telCom.option = "--rfc2217";

    // One switch for both log files everywhere but the store and the backup.
    Field logData = SwitchField("LogData", Number<&PortSettings::LogData>(), Effect::Keeps);
    logData.backupElement = 4, logData.backup = BackupForm::Byte, logData.backupOrder = 4;
    logData.scriptKey = "Log=", logData.script = ScriptForm::Flag;
    // Only LogData has a JSON key and an option; LogSystem shares the script key "Log=" but cannot
    // be found by ByJsonKey or ByOption.
    logData.jsonKey = "log", logData.json = JsonForm::BothLogs;
    logData.option = "--log";

    Field logSystem = SwitchField("LogSystem", Number<&PortSettings::LogSystem>(), Effect::Keeps);
    logSystem.backupElement = 5, logSystem.backup = BackupForm::Byte, logSystem.backupOrder = 5;
    logSystem.scriptKey = "Log=", logSystem.script = ScriptForm::Flag;

    Field sync = SwitchField("Sync", Number<&PortSettings::Sync>(), Effect::Restart);
    sync.backupElement = 6, sync.backup = BackupForm::Byte, sync.backupOrder = 6;
    sync.scriptKey = "Sync=", sync.script = ScriptForm::Flag;
    sync.jsonKey = "sync", sync.json = JsonForm::Switch;
    sync.option = "--sync";

    // A pair is made and ended by commands of its own.
    Field bypass = SwitchField("Bypass", Number<&PortSettings::Bypass>(), Effect::Keeps);
    // Has no script key, JSON key or option, so only the store and the backup carry it.
    bypass.backupElement = 7, bypass.backup = BackupForm::Byte, bypass.backupOrder = 7;

    Field partner{"BypassPortName", &PortSettings::BypassPortName};
    partner.label = "bypass partner's name";
    partner.maxBytes = MaxNameBytes;
    partner.checks = PlainText;
    partner.effect = Effect::Keeps;
    partner.store = StoreForm::String;
    partner.backupElement = 8, partner.backup = BackupForm::Text, partner.backupOrder = 8;
    partner.scriptKey = "BypassPortName=", partner.script = ScriptForm::Partner;
    partner.jsonKey = "bypass_partner", partner.json = JsonForm::PartnerOrNull;

    Field baudEmulation =
        SwitchField("StrictBaudrate", Number<&PortSettings::StrictBaudrate>(), Effect::Keeps);
    // Backup element 15 is placed 16th: ByBackupElement looks rows up by element, while
    // InBackupOrder sorts them by backupOrder, so the two numbers are independent.
    baudEmulation.backupElement = 15, baudEmulation.backup = BackupForm::Byte, baudEmulation.backupOrder = 16;
    baudEmulation.scriptKey = "StrictBaudrate=", baudEmulation.script = ScriptForm::Flag;
    baudEmulation.jsonKey = "baud_emulation", baudEmulation.json = JsonForm::Switch;
    baudEmulation.option = "--baud-emulation";

    Field mode{"VspMode"};
    mode.number = Number<&PortSettings::VspMode>();
    // Take replaces a stored mode outside 0..2 with the row's readDefault.
    mode.range = {0, 2};
    mode.store = StoreForm::Dword;
    mode.backupElement = 10, mode.backup = BackupForm::Number, mode.backupOrder = 10;
    mode.scriptKey = "Network=", mode.script = ScriptForm::Choice, mode.scriptRange = mode.range;
    mode.jsonKey = "mode", mode.json = JsonForm::Mode;

    Field family{"TcpServerType"};
    family.number = Number<&PortSettings::TcpServerType>();
    family.range = {0, 1};
    family.store = StoreForm::Dword;
    // Element 16 is written 11th, right after the mode row.
    family.backupElement = 16, family.backup = BackupForm::Number, family.backupOrder = 11;
    // The trailing comma continues the same statement onto the next line, so scriptRange is set as
    // part of it.
    family.scriptKey = "TcpServerType=", family.script = ScriptForm::Choice,
    family.scriptRange = family.range;
    family.jsonKey = "ipv6", family.json = JsonForm::Ipv6;

    Field peerIp{"PeerIp"};
    peerIp.number = Number<&PortSettings::PeerIp>();
    // The full 32-bit range, so Take never replaces a stored address. The Ipv4Pair form is handled
    // by ReadPort and SavePort themselves rather than by the generic DWORD path.
    peerIp.range = {0, 0xFFFFFFFFL};
    peerIp.store = StoreForm::Ipv4Pair;
    peerIp.backupElement = 11, peerIp.backup = BackupForm::Ipv4, peerIp.backupOrder = 12;

    Field peerPort{"PeerPort"};
    peerPort.number = Number<&PortSettings::PeerPort>();
    peerPort.range = NetPortRange;
    // The store may hold 0..65535 and keeps it; only a larger value falls back to DefaultNetPort.
    // Scripts accept only 1..65534.
    peerPort.store = StoreForm::Dword, peerPort.readDefault = DefaultNetPort;
    peerPort.backupElement = 13, peerPort.backup = BackupForm::Number, peerPort.backupOrder = 14;
    peerPort.scriptKey = "HostPort=", peerPort.script = ScriptForm::NetPort;
    peerPort.scriptRange = ScriptNetPortRange;
    peerPort.jsonKey = "host_port", peerPort.json = JsonForm::NetPort;

    Field localPort{"LocalPort"};
    localPort.number = Number<&PortSettings::LocalPort>();
    localPort.range = NetPortRange;
    // Same ranges and default as PeerPort: store 0..65535, scripts 1..65534.
    localPort.store = StoreForm::Dword, localPort.readDefault = DefaultNetPort;
    localPort.backupElement = 14, localPort.backup = BackupForm::Number, localPort.backupOrder = 15;
    localPort.scriptKey = "LocalPort=", localPort.script = ScriptForm::NetPort;
    localPort.scriptRange = ScriptNetPortRange;
    localPort.jsonKey = "local_port", localPort.json = JsonForm::NetPort;

    // Older programs told a host given by address from one given by name with it; always 0 now.
    Field ipOrName{"IpOrName"};
    // Has no member: ReadPort skips it because it holds nothing, and SavePort writes its writtenAs
    // value.
    ipOrName.store = StoreForm::Constant;

    Field host{"PeerName", &PortSettings::PeerName};
    host.label = "host";
    host.maxBytes = MaxHostBytes;
    host.checks = PlainText;
    // HostString makes ReadPort fall back to PeerIp_STR when PeerName is empty.
    host.store = StoreForm::HostString;
    host.backupElement = 12, host.backup = BackupForm::Text, host.backupOrder = 13;
    host.scriptKey = "HostAddr=", host.script = ScriptForm::Text;
    host.jsonKey = "host", host.json = JsonForm::Text;

    // The far-end line format is one value, "7E", everywhere but the store, the backup and the script.
    Field farEndBits{"FarEndDataBits"};
    farEndBits.number = Number<&PortSettings::FarEndDataBits>();
    // The store keeps 0..8, scripts take 5..8, and FarEndDataBitsToSend sends only 5..8, so a
    // stored 1..4 survives Take but is never sent.
    farEndBits.range = {0, 8};
    farEndBits.store = StoreForm::Dword;
    farEndBits.backupElement = 17, farEndBits.backup = BackupForm::Byte, farEndBits.backupOrder = 17;
    farEndBits.backupWhenSet = true;
    farEndBits.scriptKey = "FarEndDataBits=", farEndBits.script = ScriptForm::Choice;
    farEndBits.scriptRange = {5, 8};
    farEndBits.jsonKey = "far_end", farEndBits.json = JsonForm::FarEnd;
    farEndBits.option = "--far-end";

    Field farEndParity{"FarEndParity"};
    farEndParity.number = Number<&PortSettings::FarEndParity>();
    // No JSON key or option: the JSON and command-line far-end value is carried by the
    // FarEndDataBits row.
    farEndParity.range = {0, 5};
    farEndParity.store = StoreForm::Dword;
    farEndParity.backupElement = 18, farEndParity.backup = BackupForm::Byte, farEndParity.backupOrder = 18;
    farEndParity.backupWhenSet = true;
    farEndParity.scriptKey = "FarEndParity=", farEndParity.script = ScriptForm::Choice;
    farEndParity.scriptRange = {1, 5};

    // An empty LocalAddr means every address, as ListenEndText shows it.
    Field listenAddress{"LocalAddr", &PortSettings::LocalAddr};
    listenAddress.label = "listen address";
    listenAddress.maxBytes = MaxAddressBytes;
    listenAddress.checks = PlainText;
    listenAddress.store = StoreForm::String;
    listenAddress.backupElement = 19, listenAddress.backup = BackupForm::Text, listenAddress.backupOrder = 19;
    listenAddress.backupWhenSet = true;
    listenAddress.scriptKey = "LocalAddr=", listenAddress.script = ScriptForm::Text;
    listenAddress.jsonKey = "local_address", listenAddress.json = JsonForm::Text;

    Field tlsTrust{"TlsTrust", &PortSettings::TlsTrust};
    tlsTrust.label = "TLS trust";
    tlsTrust.maxBytes = MaxTlsTrustBytes;
    tlsTrust.checks = PlainText | TlsTrustCheck;
    tlsTrust.store = StoreForm::String;
    tlsTrust.backupElement = 20, tlsTrust.backup = BackupForm::Text, tlsTrust.backupOrder = 20;
    tlsTrust.backupWhenSet = true;
    tlsTrust.scriptKey = "TlsTrust=", tlsTrust.script = ScriptForm::Text;
    tlsTrust.jsonKey = "tls_trust", tlsTrust.json = JsonForm::Text;
    tlsTrust.option = "--tls-trust";

    Field tlsServerName{"TlsServerName", &PortSettings::TlsServerName};
    tlsServerName.label = "TLS server name";
    tlsServerName.maxBytes = MaxTlsServerNameBytes;
    tlsServerName.checks = PlainText;
    tlsServerName.store = StoreForm::String;
    tlsServerName.backupElement = 21, tlsServerName.backup = BackupForm::Text, tlsServerName.backupOrder = 21;
    tlsServerName.backupWhenSet = true;
    tlsServerName.scriptKey = "TlsServerName=", tlsServerName.script = ScriptForm::Text;
    tlsServerName.jsonKey = "tls_server_name", tlsServerName.json = JsonForm::Text;
    tlsServerName.option = "--tls-server-name";

    // Twenty-four rows; changing their count requires updating the array size here, in Rows and in
    // the return type.
    return {portName, comment,    autoStart,    tls,           keepAlive, telCom,
            logData,  logSystem,  sync,         bypass,        partner,   baudEmulation,
            mode,     family,     peerIp,       peerPort,      localPort, ipOrName,
            host,     farEndBits, farEndParity, listenAddress, tlsTrust,  tlsServerName};
}

const std::array<Field, 24>& Rows() {
    // A function-local static, so it is built once on first use and its initialization is
    // thread-safe; pointers into it stay valid for the whole run.
    static const std::array<Field, 24> rows = MakeRows();
    return rows;
}

// Rows are tested in table order; nullptr when no row matches.
template <typename Matches> const Field* FirstRow(Matches matches) {
    for (const Field& field : Rows())
        if (matches(field))
            return &field;
    return nullptr;
}

} // namespace

bool Field::IsDefault(const PortSettings& settings) const {
    // Compared against a default-constructed PortSettings, by text for text rows and by number
    // otherwise.
    static const PortSettings fresh;
    return IsText() ? Text(settings) == Text(fresh) : Get(settings) == Get(fresh);
}

void Field::Take(PortSettings& settings, long value) const {
    if (IsSwitch())
        Set(settings, value != 0);
    else
        Set(settings, range.Holds(value) ? value : readDefault);
}

std::span<const Field> All() {
    return Rows();
}

const Field* ByName(std::string_view name) {
    return FirstRow([name](const Field& field) { return name == field.name; });
}

const Field* ByJsonKey(std::string_view key) {
    // Rows without a JSON key never match; "log" finds LogData.
    return FirstRow([key](const Field& field) { return field.jsonKey != nullptr && key == field.jsonKey; });
}

const Field* ByBackupElement(uint16_t element) {
    // Element 0 never matches any row, even one whose backupElement is 0.
    return FirstRow([element](const Field& field) { return element != 0 && field.backupElement == element; });
}

const Field* ByOption(std::string_view option) {
    return FirstRow(
        [option](const Field& field) { return field.option != nullptr && option == field.option; });
}

std::span<const Field* const> InBackupOrder() {
    // Built once from the rows that have a backup form; every backupOrder set in MakeRows is
    // distinct, so std::sort's instability cannot reorder ties.
    static const std::vector<const Field*> ordered = [] {
        std::vector<const Field*> rows;
        for (const Field& field : Rows())
            if (field.backup != BackupForm::None)
                rows.push_back(&field);
        std::sort(rows.begin(), rows.end(),
                  [](const Field* a, const Field* b) { return a->backupOrder < b->backupOrder; });
        return rows;
    }();
    return ordered;
}

bool RestartsLink(const PortSettings& before, const PortSettings& after) {
    return std::any_of(Rows().begin(), Rows().end(), [&](const Field& field) {
        // Only Restart rows with a member count: toggling KeepAlive returns true, while changing
        // PortComments (Keeps) does not.
        if (field.effect != Effect::Restart || field.HoldsNothing())
            return false;
        return field.IsText() ? field.Text(before) != field.Text(after)
                              : field.Get(before) != field.Get(after);
    });
}

} // namespace port_fields
