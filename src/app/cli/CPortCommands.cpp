// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortCommands.h"

#include "CApiClient.h"
#include "CCommandTarget.h"
#include "CStorePorts.h"
#include "CliNames.h"
#include "CliOutput.h"
#include "CliPortChange.h"

#include <cstdio>

// Options go to m_options. The first plain word is the port's name, and a second plain word is
// unknown. add accepts a name only through ReadNewName; set takes any word as the name.
bool CPortSettingsCommand::Parse(CliArguments& arguments) {
    while (const std::optional<std::string> word = arguments.Next()) {
        if (CliArguments::IsOption(*word)) {
            if (!m_options.Read(*word, arguments))
                return arguments.Unknown(*word);
        } else if (m_name.empty()) {
            if (m_add && !cli_names::ReadNewName(*word, arguments, m_name))
                return false;
            if (!m_add)
                m_name = *word;
        } else {
            return arguments.Unknown(*word);
        }
    }
    if (arguments.Failed())
        return false;
    // For add the name is optional: CheckNewPort alone decides whether the port's settings are
    // complete.
    if (m_add)
        return m_options.CheckNewPort(arguments);
    if (m_name.empty())
        return arguments.Fail("set needs the name of a port");
    return !m_options.Empty() || arguments.Fail("set needs at least one setting to change");
}

// add puts the name into the settings only when one was given, and prints the name from the reply,
// so the user learns which name the port got.
int CPortSettingsCommand::Run() {
    const QString name = QString::fromStdString(m_name);
    if (m_add) {
        QJsonObject settings = m_options.Settings();
        if (!m_name.empty())
            settings.insert("name", name);
        return RunPortChange(
            QJsonObject{{"command", "add"}, {"port", settings}},
            [&settings](CStorePorts& store) { return store.Add(settings); },
            [](const QJsonObject& reply) {
                std::printf("%s\n", reply.value("name").toString().toStdString().c_str());
                std::fflush(stdout);
            });
    }
    // set sends the name apart from the settings, since the name picks the port to change.
    return RunPortChange(QJsonObject{{"command", "set"}, {"name", name}, {"port", m_options.Settings()}},
                         [&](CStorePorts& store) { return store.Set(name, m_options.Settings()); });
}

bool CNamesCommand::Parse(CliArguments& arguments) {
    while (const std::optional<std::string> word = arguments.Next()) {
        // --all belongs to delete only; any other command reports it as an unknown option.
        if (m_command == "delete" && *word == "--all")
            m_all = arguments.NoValueFor(*word);
        else if (CliArguments::IsOption(*word))
            return arguments.Unknown(*word);
        else
            m_names.push_back(*word);
    }
    if (arguments.Failed())
        return false;
    // --all and names exclude each other: `delete --all a` is a usage error.
    if (m_all)
        return m_names.empty() || arguments.Fail("delete --all takes no port names");
    return !m_names.empty() || arguments.Fail(m_command + " needs the name of at least one port");
}

int CNamesCommand::Run() {
    if (m_command == "delete") {
        const QJsonObject request =
            m_all ? QJsonObject{{"command", "delete"}, {"all", true}}
                  : QJsonObject{{"command", "delete"}, {"names", cli_names::ToJson(m_names)}};
        // The same choice between all and names is made for the store as for the running Tolvex.
        return RunPortChange(request, [this](CStorePorts& store) {
            return m_all ? store.DeleteAll() : store.Delete(cli_names::ToList(m_names));
        });
    }
    // The API's commands have no hyphens.
    const QString command = QString::fromStdString(m_command).replace(QLatin1Char('-'), QLatin1Char('_'));
    const QJsonObject request{{"command", command}, {"names", cli_names::ToJson(m_names)}};
    // Without a Tolvex no link runs and no byte is counted, so there is nothing to do on the store.
    return RunLive(m_command.c_str(), [&request](CApiClient& instance) {
        const int exitCode = cli_output::Report(instance.Request(request));
        if (exitCode == cli_output::Done)
            CCommandTarget::TellWhereChanged();
        return exitCode;
    });
}

bool CBypassCommand::Parse(CliArguments& arguments) {
    while (const std::optional<std::string> word = arguments.Next()) {
        if (*word == "--clear")
            m_clear = arguments.NoValueFor(*word);
        else if (CliArguments::IsOption(*word))
            return arguments.Unknown(*word);
        else
            m_names.push_back(*word);
    }
    if (arguments.Failed())
        return false;
    // --clear wants one name and the plain form two. For example, `bypass a` fails with "bypass
    // takes two port names".
    const std::size_t wanted = m_clear ? 1 : 2;
    return m_names.size() == wanted ||
           arguments.Fail(m_clear ? "bypass --clear takes one port name" : "bypass takes two port names");
}

int CBypassCommand::Run() {
    const QStringList names = cli_names::ToList(m_names);
    // Parse has guaranteed the name count, so names.front() and names[1] exist.
    if (m_clear)
        return RunPortChange(QJsonObject{{"command", "bypass_clear"}, {"name", names.front()}},
                             [&names](CStorePorts& store) { return store.BypassClear(names.front()); });
    return RunPortChange(QJsonObject{{"command", "bypass"}, {"names", cli_names::ToJson(m_names)}},
                         [&names](CStorePorts& store) { return store.Bypass(names[0], names[1]); });
}

// Unlike the other parsers, this one accepts no option at all, --json included.
bool CEnableCommand::Parse(CliArguments& arguments) {
    while (const std::optional<std::string> word = arguments.Next()) {
        if (CliArguments::IsOption(*word))
            return arguments.Unknown(*word);
        m_names.push_back(*word);
    }
    return !m_names.empty() || arguments.Fail(m_command + " needs the name of at least one port");
}

int CEnableCommand::Run() {
    const QStringList names = cli_names::ToList(m_names);
    // One request carries every name and the m_on flag, to the running Tolvex or to the store.
    return RunPortChange(
        QJsonObject{{"command", "enabled"}, {"names", cli_names::ToJson(m_names)}, {"on", m_on}},
        [&](CStorePorts& store) { return store.Enabled(names, m_on); });
}

bool CSwitchCommand::Parse(CliArguments& arguments) {
    // The last word must be on or off and is removed before the name count is checked. For
    // example, `log a b on` gives names a and b with m_on true, while `log on` fails for want of a
    // name.
    if (!cli_names::ReadNamesAndJson(arguments, m_names, nullptr))
        return false;
    if (m_names.empty() || (m_names.back() != "on" && m_names.back() != "off"))
        return arguments.Fail(m_command + " ends with on or off");
    m_on = m_names.back() == "on";
    m_names.pop_back();
    return !m_names.empty() || arguments.Fail(m_command + " needs the name of at least one port");
}

int CSwitchCommand::Run() {
    // Only log is told apart; any other command word sends baud_emulation.
    const bool log = m_command == "log";
    const QStringList names = cli_names::ToList(m_names);
    return RunPortChange(
        QJsonObject{
            {"command", log ? "log" : "baud_emulation"}, {"names", cli_names::ToJson(m_names)}, {"on", m_on}},
        [&](CStorePorts& store) { return log ? store.Log(names, m_on) : store.BaudEmulation(names, m_on); });
}
