#pragma once

#include <QJsonObject>

#include <string>

class CVSPDataBasic;

// A port's settings as the control socket writes and reads them (the "port" object of its requests and
// replies). Field names and values are the socket's own; each maps to one or two stored values.
namespace port_settings_json {

// Longest text a text field may hold, in bytes of UTF-8.
constexpr int MaxTextBytes = 255;

// Why a settings object was refused: the reply's error code and message.
struct Refusal {
    std::string code;
    std::string message;
    bool IsRefused() const { return !code.empty(); }
};

// Every field, "name" included, and the bypass partner (a name or null), which only a bypass command sets.
QJsonObject Write(const CVSPDataBasic& port);

// Sets the fields the object holds and leaves the others; "name" only when `nameAllowed`. An unknown
// field, a wrong type or a value out of range refuses the whole object with the port unchanged.
Refusal Read(const QJsonObject& object, bool nameAllowed, CVSPDataBasic& port);

} // namespace port_settings_json
