// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScriptFile.h"

#include "PortFields.h"
#include "PortNameRules.h"
#include "RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <optional>

namespace script_file {

namespace {

constexpr std::string_view SectionMark = "[COM";
// How much of a header without "]" the refusal shows.
constexpr std::size_t ShownHeaderBytes = 32;

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct KeyValue {
    std::string value;
    int line = 0; // counted from the header's line
};

// The value of the key: the text after its first occurrence up to the end of its line, LF or CR LF;
// absent when either is missing.
std::optional<KeyValue> FindKey(std::string_view body, std::string_view key) {
    const std::size_t at = body.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::size_t start = at + key.size();
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos)
        return std::nullopt;
    if (end > start && body[end - 1] == '\r')
        --end;
    return KeyValue{std::string(body.substr(start, end - start)),
                    static_cast<int>(std::count(body.begin(), body.begin() + static_cast<long>(at), '\n'))};
}

// What the user is told of a number out of its key's range that the port takes another value for.
UserMessage Replaced(const port_fields::Field& field, const std::string& given, long taken,
                     ScriptSection section) {
    std::string key = field.scriptKey;
    key.pop_back();
    return {MessageId::ScriptValueReplaced,
            {key, port_name::Escaped(given), std::to_string(field.scriptRange.low),
             std::to_string(field.scriptRange.high), std::to_string(taken)},
            section};
}

// The settings of the section's keys; `body` is what follows the header. A key that is absent or not
// understood leaves the setting as a new port has it; a number out of its range that does so is told in
// `warnings`.
void ReadKeys(std::string_view body, const ScriptSection& header, PortSettings& port,
              std::vector<UserMessage>& warnings) {
    std::multimap<int, UserMessage> replaced; // by line
    for (const port_fields::Field& field : port_fields::All()) {
        if (field.scriptKey == nullptr)
            continue;
        const std::optional<KeyValue> found = FindKey(body, field.scriptKey);
        if (!found)
            continue;
        const std::string& value = found->value;
        const long number = DecimalValue(value);
        switch (field.script) {
        case port_fields::ScriptForm::None:
            break;
        case port_fields::ScriptForm::Text:
            port.*field.text = value;
            break;
        case port_fields::ScriptForm::Flag:
            field.Set(port, number != 0);
            break;
        case port_fields::ScriptForm::Choice:
        case port_fields::ScriptForm::NetPort:
            if (field.scriptRange.Holds(number)) {
                field.Set(port, number);
            } else if (value != std::to_string(field.Get(port))) {
                const int line = header.line + found->line;
                replaced.emplace(line, Replaced(field, value, field.Get(port), {header.portName, line}));
            }
            break;
        case port_fields::ScriptForm::Partner:
            if (!value.empty()) {
                port.Bypass = true;
                port.BypassPortName = value;
            }
            break;
        }
    }
    for (auto& [line, warning] : replaced)
        warnings.push_back(std::move(warning));
}

// What the script says of the field: the number, the text, or the bypass partner (none when bypass is
// off). Keys that two fields share ("Log=") say what their first field holds.
std::string ScriptValue(const port_fields::Field& field, const PortSettings& port) {
    switch (field.script) {
    case port_fields::ScriptForm::None:
        break;
    case port_fields::ScriptForm::Text:
        return field.Text(port);
    case port_fields::ScriptForm::Partner:
        return port.Bypass ? port.BypassPortName : std::string();
    case port_fields::ScriptForm::Flag:
    case port_fields::ScriptForm::Choice:
    case port_fields::ScriptForm::NetPort:
        return std::to_string(field.Get(port));
    }
    return {};
}

// The first row of each script key, in table order.
std::vector<const port_fields::Field*> ScriptRows() {
    std::vector<const port_fields::Field*> rows;
    for (const port_fields::Field& field : port_fields::All()) {
        if (field.scriptKey == nullptr || field.script == port_fields::ScriptForm::None)
            continue;
        if (std::none_of(rows.begin(), rows.end(), [&field](const port_fields::Field* row) {
                return std::string_view(row->scriptKey) == field.scriptKey;
            }))
            rows.push_back(&field);
    }
    return rows;
}

bool IsNumberForm(port_fields::ScriptForm form) {
    return form == port_fields::ScriptForm::Flag || form == port_fields::ScriptForm::Choice ||
           form == port_fields::ScriptForm::NetPort;
}

// A key is found at its first occurrence in the section: the numbers come first, where no text can stand
// in front of them, and the texts after them, the freest (the comment) last.
std::string SectionOf(const PortSettings& port, const std::vector<const port_fields::Field*>& rows) {
    std::string section = "[" + port.PortName + "]\r\n";
    for (const port_fields::Field* field : rows)
        if (IsNumberForm(field->script))
            section += field->scriptKey + ScriptValue(*field, port) + "\r\n";
    for (auto field = rows.rbegin(); field != rows.rend(); ++field) {
        if (IsNumberForm((*field)->script))
            continue;
        const std::string value = ScriptValue(**field, port);
        if (!value.empty())
            section += (*field)->scriptKey + value + "\r\n";
    }
    return section;
}

// The keys whose value the section does not give back, as "COM5: Comment=, HostAddr=".
std::string LostKeys(const PortSettings& port, const std::string& section,
                     const std::vector<const port_fields::Field*>& rows) {
    const ReadResult read = Parse(section);
    std::string lost;
    const bool oneSection = read.status == ReadResult::Staged && read.ports.size() == 1 &&
                            read.ports.front()->PortName == port.PortName;
    if (!oneSection)
        return port_name::Shown(port.PortName) + ": the section cannot be read back";
    for (const port_fields::Field* field : rows) {
        if (ScriptValue(*field, port) == ScriptValue(*field, *read.ports.front()))
            continue;
        lost += (lost.empty() ? "" : ", ") + std::string(field->scriptKey);
    }
    return lost.empty() ? lost : port_name::Shown(port.PortName) + ": " + lost;
}

// The text a refusal of a section without a usable header names it by.
std::string ShownHeader(std::string_view section) {
    std::string_view shown = section.substr(1, ShownHeaderBytes);
    const std::size_t lineEnd = shown.find_first_of("\r\n");
    return std::string(shown.substr(0, lineEnd));
}

} // namespace

long DecimalValue(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsWhiteSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const int digit = text[at] - '0';
        if (value > (LONG_MAX - digit) / 10)
            return negative ? LONG_MIN : LONG_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

ReadResult Parse(std::string_view bytes) {
    ReadResult result;
    std::vector<std::size_t> starts;
    for (std::size_t at = bytes.find(SectionMark); at != std::string_view::npos;
         at = bytes.find(SectionMark, at + 1))
        starts.push_back(at);
    if (starts.empty()) {
        result.status = ReadResult::NoSections;
        return result;
    }
    int line = 1;
    std::size_t counted = 0;
    auto refuse = [&](const std::string& name) {
        result.status = ReadResult::Refused;
        result.ports.clear();
        result.headerLines.clear();
        result.messages.push_back({MessageId::ScriptError, {}, ScriptSection{name, line}});
        return std::move(result);
    };
    for (std::size_t index = 0; index < starts.size(); ++index) {
        line += static_cast<int>(std::count(bytes.begin() + counted, bytes.begin() + starts[index], '\n'));
        counted = starts[index];
        const std::size_t end = index + 1 < starts.size() ? starts[index + 1] : bytes.size();
        const std::string_view section = bytes.substr(starts[index], end - starts[index]);
        // A header without its bracket or a cut section would make a port the script does not describe.
        const std::size_t close = section.find(']');
        if (close == std::string_view::npos)
            return refuse(ShownHeader(section));
        auto port = std::make_unique<CVSPDataBasic>();
        port->PortName = std::string(section.substr(1, close - 1));
        if (section.size() >= MaxSectionBytes)
            return refuse(port_name::Shown(port->PortName));
        if (!port_name::IsKept(port->PortName)) {
            result.messages.push_back({MessageId::PortNameNotKept, {port->PortName}});
            return refuse(port_name::Shown(port->PortName));
        }
        ReadKeys(section.substr(close + 1), ScriptSection{port->PortName, line}, *port, result.warnings);
        result.ports.push_back(std::move(port));
        result.headerLines.push_back(line);
    }
    return result;
}

WriteResult Write(const std::vector<const PortSettings*>& ports) {
    const std::vector<const port_fields::Field*> rows = ScriptRows();
    WriteResult result;
    for (const PortSettings* port : ports) {
        const std::string section = SectionOf(*port, rows);
        if (std::string lost = LostKeys(*port, section, rows); !lost.empty())
            result.unfaithful.push_back(std::move(lost));
        result.text += section;
    }
    return result;
}

ReadResult Read(const TransferFile& file) {
    const std::optional<std::string> bytes = file.Read(MaxFileBytes);
    if (!bytes) {
        ReadResult result;
        result.status = ReadResult::OpenFailed;
        result.error = errno;
        return result;
    }
    return Parse(*bytes);
}

} // namespace script_file
