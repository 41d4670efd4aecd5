// SPDX-License-Identifier: GPL-3.0-or-later
#include "CMonitorCommand.h"

#include "CApiClient.h"
#include "CliNames.h"
#include "CliOutput.h"
#include "CliPortChange.h"
#include "TrafficText.h"

#include <cstdio>

bool CMonitorCommand::Parse(CliArguments& arguments) {
    bool formGiven = false;
    while (const std::optional<std::string> word = arguments.Next()) {
        // The form is worked out before the word is checked; the Json value given to other words
        // is never used.
        const Form form = *word == "--hex" ? Form::Hex : *word == "--text" ? Form::Text : Form::Json;
        if (*word == "--hex" || *word == "--text" || *word == "--json") {
            // Repeating the same form is allowed: `--text --text` passes, but `--hex --text`
            // fails.
            if (formGiven && form != m_form)
                return arguments.Fail("give one of --hex, --text and --json");
            // formGiven takes NoValueFor's result, and its failure surfaces through
            // arguments.Failed() after the loop.
            formGiven = arguments.NoValueFor(*word);
            m_form = form;
        } else if (CliArguments::IsOption(*word)) {
            return arguments.Unknown(*word);
        } else {
            m_names.push_back(*word);
        }
    }
    if (arguments.Failed())
        return false;
    // At least one port name is needed; forms alone are a usage error.
    return !m_names.empty() || arguments.Fail("monitor needs the name of at least one port");
}

std::string CMonitorCommand::Lines(const QJsonObject& record, Form form) {
    const QString event = record.value("event").toString();
    const QString head = record.value("time").toString() + QLatin1Char(' ') + record.value("name").toString();
    QString text;
    if (event == QLatin1String("bytes")) {
        // The bytes arrive in base64 inside the record's data field.
        const QByteArray bytes = QByteArray::fromBase64(record.value("data").toString().toLatin1());
        const QString mark =
            traffic_text::DirectionMark(traffic_text::DirectionNamed(record.value("direction").toString()));
        // Text gives one line with the escaped bytes. Hex gives a head line with the count, for
        // example "3 bytes", then each dump line on a line of its own, indented by two spaces.
        if (form == Form::Text) {
            text = head + QLatin1Char(' ') + mark + QLatin1Char(' ') + traffic_text::Escaped(bytes);
        } else {
            text = head + QLatin1Char(' ') + mark + QStringLiteral(" %1 bytes").arg(bytes.size());
            for (const QString& line : traffic_text::HexDump(bytes))
                text += QStringLiteral("\n  ") + line;
        }
    } else if (event == QLatin1String("dropped")) {
        // Reports how much this monitor missed because it read too slowly.
        text = head + QStringLiteral(" dropped %1 bytes and %2 events: this monitor read too slowly")
                          .arg(record.value("bytes").toInteger())
                          .arg(record.value("events").toInteger());
    } else {
        // Any other event prints its name, then its remaining fields; the event, name and time
        // fields are removed first because the head already shows them.
        QJsonObject values = record;
        for (const char* field : {"event", "name", "time"})
            values.remove(QLatin1String(field));
        text = head + QLatin1Char(' ') + traffic_text::Escaped(event.toUtf8());
        if (!values.isEmpty())
            text += QLatin1Char(' ') + traffic_text::Values(values);
    }
    return text.toStdString();
}

int CMonitorCommand::Run() {
    return RunLive("monitor", [this](CApiClient& instance) {
        const QJsonObject request{{"command", "monitor"}, {"names", cli_names::ToJson(m_names)}};
        if (const int exitCode = cli_output::Report(instance.Request(request)); exitCode != cli_output::Done)
            return exitCode;
        cli_output::Tell("Monitoring the running Tolvex's ports; Ctrl+C ends.");
        while (const std::optional<QJsonObject> record = instance.Read()) {
            // Json prints each record as it came; the other forms go through Lines.
            if (m_form == Form::Json)
                cli_output::PrintJson(*record, true);
            else
                std::printf("%s\n", Lines(*record, m_form).c_str());
            // Each record is flushed at once, so a pipe sees the traffic as it passes.
            std::fflush(stdout);
        }
        cli_output::Tell("The running Tolvex has ended.");
        return cli_output::Done;
    });
}
