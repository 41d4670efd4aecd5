// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <string>
#include <vector>

// What the command line tells and prints, and what its exit code says.
namespace cli_output {

inline constexpr int Done = 0;
inline constexpr int Refused = 1;
inline constexpr int WrongUsage = 2;
// status --check: a named port's link is not up, or no Tolvex runs.
inline constexpr int LinkDown = 3;

// One message on standard error; texts of the window's string table keep their words, their CR LF line
// ends become the terminal's.
void Tell(const std::string& text);
// One JSON document on standard output, indented for a person; `compact` for one object per line.
void PrintJson(const QJsonValue& value, bool compact = false);
// Tells the reply's message when it is a refusal; the exit code it stands for.
int Report(const QJsonObject& reply);

// Rows printed as columns aligned under a heading, two spaces apart.
class Table {
public:
    explicit Table(std::vector<std::string> heading);
    // Adds a row; a control character of any cell is shown as \xNN, so no text a user gave (a comment, a
    // host) can move the cursor or clear the terminal of whoever prints the table.
    void Add(std::vector<std::string> row);
    void Print() const;

private:
    std::vector<std::vector<std::string>> m_rows;
};

} // namespace cli_output
