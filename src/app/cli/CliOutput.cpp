// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliOutput.h"

#include "PortNameRules.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>

namespace cli_output {

namespace {

// The codes of a request the instance could not take as it was: the command line was used wrongly.
bool IsUsageCode(const QString& code) {
    return code == "bad_request" || code == "out_of_range" || code == "bad_json" || code == "unknown_command";
}

// Columns are counted in characters, so that names and comments in any script line up.
std::size_t Width(const std::string& text) {
    // QString decodes the UTF-8, so "é" counts as 1 and not as its 2 bytes; a character outside
    // the Basic Multilingual Plane counts as 2 UTF-16 units.
    return static_cast<std::size_t>(QString::fromStdString(text).size());
}

} // namespace

void Tell(const std::string& text) {
    // Every CR is dropped, wherever it is, and then the trailing newlines go, so "a\r\nb\r\n"
    // prints as "a", "b" and one final newline.
    std::string line;
    for (char c : text)
        if (c != '\r')
            line += c;
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    std::fprintf(stderr, "%s\n", line.c_str());
}

void PrintJson(const QJsonValue& value, bool compact) {
    const QJsonDocument document =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    const QByteArray text = document.toJson(compact ? QJsonDocument::Compact : QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    // The indented form already ends in a newline, while the compact form does not, so one is
    // added to keep one document per line.
    if (compact)
        std::fputc('\n', stdout);
    std::fflush(stdout);
}

int Report(const QJsonObject& reply) {
    // A missing or non-boolean "ok" reads as false and is treated as a refusal.
    if (reply.value("ok").toBool())
        return Done;
    const QJsonObject error = reply.value("error").toObject();
    Tell(error.value("message").toString().toStdString());
    // A usage code gives 2; any other code, including a missing one, gives 1.
    return IsUsageCode(error.value("code").toString()) ? WrongUsage : Refused;
}

Table::Table(std::vector<std::string> heading) {
    // The heading goes in as given; only the rows added later are escaped.
    m_rows.push_back(std::move(heading));
}

void Table::Add(std::vector<std::string> row) {
    for (std::string& cell : row)
        cell = port_name::Escaped(cell);
    m_rows.push_back(std::move(row));
}

void Table::Print() const {
    std::vector<std::size_t> widths;
    for (const auto& row : m_rows) {
        // Rows may differ in length, so the widths grow to cover the longest row.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], Width(row[column]));
    }
    for (const auto& row : m_rows) {
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            line += row[column];
            // Every cell but the last is padded to its column's width plus two: with a width of 6,
            // "COM1" gets 4 spaces.
            if (column + 1 < row.size())
                line += std::string(widths[column] - Width(row[column]) + 2, ' ');
        }
        // The padding left before an empty last cell (an empty comment) is trimmed here.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
}

} // namespace cli_output
