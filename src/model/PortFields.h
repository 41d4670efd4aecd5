// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortSettings.h"

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

// The field table: one row per port setting, saying how every place that holds or takes a port carries
// it. The store, the backup file, the script, the JSON of api.sock, the command line and the rules loop
// over it; adding a setting is one row here plus its field on a setup page.
namespace port_fields {

// How the store keeps the value under its name.
enum class StoreForm {
    None,       // not stored
    Dword,      // a number
    String,     // a text
    HostString, // a text; an empty one is read from "PeerIp_STR", where older stores kept an address
    Ipv4Pair,   // "PeerIp_STR" (dotted) and "PeerIp_DWORD" (host byte order)
    Constant,   // a value written as `writtenAs` whatever the record holds; read with `readDefault`
};

// How a backup element holds the value.
enum class BackupForm {
    None,   // not in backups
    Text,   // UTF-8 without terminator
    Byte,   // the low byte
    Number, // 32 bits, little-endian
    Ipv4,   // the four bytes of the address as held (network byte order)
};

// How a script key gives the value.
enum class ScriptForm {
    None,
    Text,    // the rest of the line
    Flag,    // any number but 0 is on
    Choice,  // a number in `scriptRange`; any other leaves the default, and the script is told so
    NetPort, // a number in `scriptRange`; any other gives the default, and the script is told so
    Partner, // a bypass partner's name; a name switches bypass on
};

// How the JSON object of api.sock carries the value.
enum class JsonForm {
    None,
    Text,
    Switch,        // true or false
    NetPort,       // 1 to 65535
    Mode,          // "tcp_client", "tcp_server" or "udp"
    Ipv6,          // true for an IPv6 server
    BothLogs,      // true or false for both log files; reads true when either is on
    FarEnd,        // "7E" or null, for both far-end fields
    PartnerOrNull, // the bypass partner or null; given only in replies
};

// What a change of the value does to a running port.
enum class Effect {
    Keeps,   // taken as it is: the link stays up
    Restart, // the link is opened again with the new value
};

// Checks the rules make of a value beyond its range.
enum Check : unsigned {
    NoCheck = 0,
    PlainText = 1, // no control character or NUL
    PortNameCheck = 2,
    TlsTrustCheck = 4, // empty, "system" or an absolute path
};

struct Range {
    long low = 0;
    long high = 0;
    bool Holds(long value) const { return value >= low && value <= high; }
};

// Reads and writes a number-like field through `long`.
struct NumberAccess {
    long (*get)(const PortSettings&) = nullptr;
    void (*set)(PortSettings&, long) = nullptr;
    bool isSwitch = false;
};

template <auto Member> constexpr NumberAccess Number() {
    using Value = std::remove_cvref_t<decltype(std::declval<PortSettings&>().*Member)>;
    return {[](const PortSettings& settings) { return static_cast<long>(settings.*Member); },
            [](PortSettings& settings, long value) { settings.*Member = static_cast<Value>(value); },
            std::is_same_v<Value, bool>};
}

struct Field {
    const char* name; // the store's value name
    std::string PortSettings::*text = nullptr;
    NumberAccess number{};
    Range range{};               // the values any surface takes (numbers)
    std::size_t maxBytes{};      // the longest text any surface takes
    const char* label = nullptr; // a text setting as a refusal names it
    unsigned checks = NoCheck;
    Effect effect = Effect::Restart;

    StoreForm store = StoreForm::None;
    long readDefault = 0; // a number missing from the store
    long writtenAs = 0;   // StoreForm::Constant

    uint16_t backupElement = 0;
    BackupForm backup = BackupForm::None;
    int backupOrder = 0;        // the element's place in an entry
    bool backupWhenSet = false; // written only when it is not the default

    const char* scriptKey = nullptr;
    ScriptForm script = ScriptForm::None;
    Range scriptRange{};

    const char* jsonKey = nullptr;
    JsonForm json = JsonForm::None;

    const char* option = nullptr; // the command line's option of `add` and `set`

    bool IsText() const { return text != nullptr; }
    // A row the store writes without a setting behind it.
    bool HoldsNothing() const { return text == nullptr && number.get == nullptr; }
    bool IsSwitch() const { return number.isSwitch; }
    long Get(const PortSettings& settings) const { return number.get ? number.get(settings) : 0; }
    void Set(PortSettings& settings, long value) const { number.set(settings, value); }
    // Sets a number read from a stored place: a switch is on for any value but 0, and another number out
    // of its range reads as the store's default for it.
    void Take(PortSettings& settings, long value) const;
    const std::string& Text(const PortSettings& settings) const { return settings.*text; }
    // Whether the settings hold a new port's value.
    bool IsDefault(const PortSettings& settings) const;
};

// Every row, in the order the store writes them.
std::span<const Field> All();

// The row of a store value name, JSON key, backup element, command-line option; nullptr when none.
const Field* ByName(std::string_view name);
const Field* ByJsonKey(std::string_view key);
const Field* ByBackupElement(uint16_t element);
const Field* ByOption(std::string_view option);

// The rows in the order a backup entry lays out their elements.
std::span<const Field* const> InBackupOrder();

// Whether going from `before` to `after` changes a setting that restarts the link.
bool RestartsLink(const PortSettings& before, const PortSettings& after);

} // namespace port_fields
