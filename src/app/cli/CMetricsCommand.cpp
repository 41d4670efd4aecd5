// SPDX-License-Identifier: GPL-3.0-or-later
#include "CMetricsCommand.h"

#include "CApiClient.h"
#include "CliOutput.h"
#include "CliPortChange.h"

#include <cstdio>

// The command takes no words; the first word of any kind is reported as unknown.
bool CMetricsCommand::Parse(CliArguments& arguments) {
    if (const std::optional<std::string> word = arguments.Next())
        return arguments.Unknown(*word);
    return true;
}

int CMetricsCommand::Run() {
    return RunLive("metrics", [](CApiClient& instance) {
        const QJsonObject reply = instance.Request(QJsonObject{{"command", "metrics"}});
        if (const int exitCode = cli_output::Report(reply); exitCode != cli_output::Done)
            return exitCode;
        const QByteArray text = reply.value("text").toString().toUtf8();
        // fwrite with the exact size passes the text byte for byte, so a '%' in the text is
        // printed as is and a NUL does not cut it short.
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        std::fflush(stdout);
        return cli_output::Done;
    });
}
