// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CliArguments.h"

#include <QJsonObject>

#include <string>

// The port settings of `tolvex add` and `tolvex set`, read into the settings object of api.sock with only
// the fields given:
//   --tcp-client HOST:PORT | --tcp-server [ADDR:]PORT | --udp HOST:PORT --local [ADDR:]PORT
//   --tls --rfc2217 --sync --baud-emulation --log (each also --no-...), --comment TEXT, --far-end 7E|none
// An IPv6 address is written in brackets ([::1]:4001); a server on one gives an IPv6 server.
class CliPortOptions {
public:
    // Reads the option when it is one of these (a wrong value is recorded in the arguments); false when
    // it is not one of them.
    bool Read(const std::string& option, CliArguments& arguments);
    // Whether the options given make a whole port for `add`; false after telling the arguments why.
    bool CheckNewPort(CliArguments& arguments) const;

    const QJsonObject& Settings() const { return m_settings; }
    bool Empty() const { return m_settings.isEmpty(); }

    static const char* Help();

private:
    bool ReadMode(const std::string& option, CliArguments& arguments);
    void ReadFarEnd(const std::string& option, CliArguments& arguments);

    int m_modes = 0;
    bool m_local = false;
    QJsonObject m_settings;
};
