// SPDX-License-Identifier: GPL-3.0-or-later
#include "CCommandLine.h"

#include "CCommandTarget.h"
#include "CFileJobCommand.h"
#include "CListCommand.h"
#include "CMetricsCommand.h"
#include "CMonitorCommand.h"
#include "CPortCommands.h"
#include "CPortsFileCommands.h"
#include "CRunCommand.h"
#include "CliOutput.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// Every factory gets the name as typed, so one class can serve several commands, such as MakeNames
// giving "start" or "stop" to CNamesCommand; commands with a single meaning ignore it.
template <typename Command> std::unique_ptr<CliCommand> Make(const std::string&) {
    return std::make_unique<Command>();
}

// add and set share CPortSettingsCommand; true asks for a new port, false changes an existing one.
std::unique_ptr<CliCommand> MakeAdd(const std::string&) {
    return std::make_unique<CPortSettingsCommand>(true);
}

std::unique_ptr<CliCommand> MakeSet(const std::string&) {
    return std::make_unique<CPortSettingsCommand>(false);
}

std::unique_ptr<CliCommand> MakeNames(const std::string& name) {
    return std::make_unique<CNamesCommand>(name);
}

std::unique_ptr<CliCommand> MakeEnable(const std::string& name) {
    return std::make_unique<CEnableCommand>(name);
}

std::unique_ptr<CliCommand> MakeSwitch(const std::string& name) {
    return std::make_unique<CSwitchCommand>(name);
}

// The job is a template argument, so each job gets its own plain factory function that fits the
// table's make field.
template <CFileJobCommand::Job job> std::unique_ptr<CliCommand> MakeFileJob(const std::string&) {
    return std::make_unique<CFileJobCommand>(job);
}

// Appended to the help of the commands ChangesPorts names.
constexpr const char* LiveOrStore =
    "With a Tolvex running (the window or tolvex --headless) the change takes effect at once; with none it\n"
    "is saved in the store, and standard error says so. With --system it goes to the system gateway, which\n"
    "must be running.\n";

// A function-local static built on first use and never moved, so the pointers Find returns stay
// valid for the whole run. Its 23 entries are the commands in the order CommandsHelp lists them.
const std::array<CliCommandInfo, 23>& Commands() {
    static const std::array<CliCommandInfo, 23> commands = {{
        {"list", "list [--json]",
         "The stored ports, one per line: name, mode, peer (->) or listen address (<-), options and "
         "comment;\n"
         "with a Tolvex running also each port's network state. --json prints one JSON document.\n",
         Make<CListCommand>},
        {"status", "status [NAME...] [--json] | status --check [NAME...]",
         "The live state of the running Tolvex's ports (or the named ones): network state, connected peer,\n"
         "the program that holds the port with its serial settings, and the byte counters. Fails when no\n"
         "Tolvex runs. --check prints each port's state and exits 0 when every port's link is up "
         "(connected,\n"
         "or open for UDP), 3 when one is not or no Tolvex runs.\n",
         Make<CStatusCommand>},
        {"watch", "watch [--json]",
         "The running Tolvex's events as they happen (ports made, changed and removed, link changes,\n"
         "applications opening and closing ports, jobs), one per line, until Ctrl+C.\n",
         Make<CWatchCommand>},
        {"monitor", "monitor NAME... [--hex|--text|--json]",
         "The bytes passing the ports of the running Tolvex, both ways (app>net: from the application to\n"
         "the network, net>app: back), with the time and the serial line events between them (open, close,\n"
         "baud rate, line settings, DTR, RTS, BREAK, the peer's modem lines), until Ctrl+C. --hex (the\n"
         "default) dumps the bytes, --text prints them on one line with \\r, \\n and \\xNN escapes, --json\n"
         "prints the stream's own lines. A monitor that reads too slowly is told how much it missed; the\n"
         "ports never wait for it. Nothing is written to disk.\n",
         Make<CMonitorCommand>},
        {"metrics", "metrics",
         "The running Tolvex's figures in the Prometheus text format: per port the bytes each way, the\n"
         "link's state, connects, failures by kind and last change, whether an application holds it and\n"
         "its queues; the number of ports, links up and applications. For node_exporter's textfile\n"
         "collector. A headless Tolvex given a metrics address serves the same over HTTP (tolvex --help).\n",
         Make<CMetricsCommand>},
        {"add",
         "add [NAME] (--tcp-client HOST:PORT | --tcp-server [ADDR:]PORT | --udp HOST:PORT --local "
         "[ADDR:]PORT) [OPTIONS]",
         "A new port (NAME: COM1 to COM4096; without it the lowest free name of COM1 to COM256), which is\n"
         "printed.\n",
         MakeAdd},
        {"set", "set NAME [OPTIONS]", "New settings of a port; only the options given change.\n", MakeSet},
        {"delete", "delete NAME... | delete --all",
         "Deletes the ports, or every port. When an application holds one of them open, nothing is deleted\n"
         "and the port is named.\n",
         MakeNames},
        {"start", "start NAME...", "Starts the network link of each port of the running Tolvex.\n",
         MakeNames},
        {"stop", "stop NAME...", "Stops the network link of each port of the running Tolvex.\n", MakeNames},
        {"enable", "enable NAME...",
         "Switches each port on: it starts now when it is stopped, and with every start of Tolvex.\n",
         MakeEnable},
        {"disable", "disable NAME...",
         "Switches each port off: it stops now, and stays stopped across starts of Tolvex until it is\n"
         "enabled (tolvex start runs it until the next start). list shows it as disabled.\n",
         MakeEnable},
        {"reset-counters", "reset-counters NAME...",
         "Sets the byte counters of each port of the running Tolvex back to 0.\n", MakeNames},
        {"disconnect", "disconnect NAME...",
         "Closes the current connection of each port of the running Tolvex: a server's client, or a\n"
         "client's connection to its peer, which is then made again as after any lost connection. The\n"
         "port's settings and its application are not touched.\n",
         MakeNames},
        {"bypass", "bypass NAME NAME | bypass --clear NAME",
         "Joins two ports in a data-bypass pair (a port's earlier pair is let go), or releases a port's "
         "pair.\n",
         Make<CBypassCommand>},
        {"log", "log NAME... on|off", "Switches both log files of the ports on or off.\n", MakeSwitch},
        {"baud-emulation", "baud-emulation NAME... on|off",
         "Switches baud-rate emulation of the ports on or off.\n", MakeSwitch},
        {"backup", "backup FILE",
         "Writes every port to a backup file (.vsp is added to a name without one).\n",
         MakeFileJob<CFileJobCommand::Job::Backup>},
        {"restore", "restore FILE [--replace]",
         "Makes the ports of a backup file; --replace deletes every existing port first, else they are\n"
         "kept and a new port whose name is taken gets the lowest free one.\n",
         MakeFileJob<CFileJobCommand::Job::Restore>},
        {"script", "script FILE [--replace]",
         "Makes the ports of a script (.ini); --replace as for restore.\n",
         MakeFileJob<CFileJobCommand::Job::Script>},
        {"export", "export [FILE]",
         "Writes every port as a script (.ini, the form script and apply read) to FILE or standard\n"
         "output: apply on another machine makes the same ports. A setting a script cannot carry as it is\n"
         "(a text holding \"[COM\" or a key of the script) is named, and nothing is written.\n",
         Make<CExportCommand>},
        {"apply", "apply FILE [--prune] [--dry-run]",
         "Makes the ports match a script: adds the ports it names that are missing and changes only the\n"
         "settings that differ (a port whose link settings are the same keeps its link and its client).\n"
         "--prune also deletes the ports it does not name, never one an application holds. Prints one line\n"
         "a port: added, changed (with the settings and whether the link restarts), deleted or unchanged.\n"
         "--dry-run prints the plan alone. A script that breaks a rule changes nothing. Exit 0 when done\n"
         "or nothing was to do, 1 when refused.\n",
         Make<CApplyCommand>},
        {"run", "run [--] PROGRAM [ARGS...]",
         "Runs PROGRAM with the serial library preloaded (added to LD_PRELOAD), so that on Tolvex ports it\n"
         "can set 5 to 8 data bits and any parity, drive DTR and RTS, read CTS, DSR, DCD and RI and send\n"
         "BREAK. The exit code is PROGRAM's.\n",
         Make<CRunCommand>},
    }};
    return commands;
}

// Exact, case-sensitive match; an unknown name gives null, which Help and Run turn into wrong
// usage.
const CliCommandInfo* Find(const std::string& name) {
    for (const CliCommandInfo& command : Commands())
        if (name == command.name)
            return &command;
    return nullptr;
}

// Only these names get the LiveOrStore paragraph in their help.
bool ChangesPorts(const std::string& name) {
    for (const char* changing :
         {"add", "set", "delete", "bypass", "log", "baud-emulation", "enable", "disable", "apply"})
        if (name == changing)
            return true;
    return false;
}

// The older job spellings; TranslateOlderOptions turns each into the command named by the same
// word without its dashes.
constexpr std::array<const char*, 4> OlderJobOptions = {"--list", "--backup", "--restore", "--script"};

// The older option a word is, with `=value` or without.
std::optional<std::string> OlderOption(const std::string& word) {
    // Gives the bare option, so "--backup=f.vsp" gives "--backup" and the caller cuts the value
    // from the rest of the word; --replace is recognised only without a value.
    for (const char* option : OlderJobOptions)
        if (word == option || word.starts_with(std::string(option) + "="))
            return std::string(option);
    if (word == "--replace")
        return word;
    return std::nullopt;
}

// The reason is prefixed with "tolvex" and the command, then a pointer to more help follows: why
// "no command foo" with no command gives "tolvex: no command foo" and "tolvex --help lists the
// commands.". Returns the wrong-usage exit code.
int WrongUsage(const std::string& why, const std::string& command) {
    cli_output::Tell("tolvex" + (command.empty() ? std::string() : " " + command) + ": " + why);
    cli_output::Tell(command.empty() ? "tolvex --help lists the commands."
                                     : "tolvex help " + command + " explains it.");
    return cli_output::WrongUsage;
}

} // namespace

// m_target is built from m_words after the move, which the members' declaration order must allow;
// Take removes the target words, so nothing later sees --system or --user.
CCommandLine::CCommandLine(std::vector<std::string> words)
    : m_words(std::move(words)), m_target(cli_target_words::Take(m_words)) {}

// A target error always counts, so Run reports it; no words left means the window. Otherwise a
// target, a leading plain word, or any older job option or --replace means a command.
bool CCommandLine::Requested() const {
    if (!m_target.error.empty())
        return true;
    // `tolvex --system` alone is the window on the system service, `tolvex --user` the window on the user's.
    if (m_words.empty())
        return false;
    if (m_target.target)
        return true;
    if (!CliArguments::IsOption(m_words.front()))
        return true;
    return std::any_of(m_words.begin(), m_words.end(),
                       [](const std::string& word) { return OlderOption(word).has_value(); });
}

// The synopsis lines come from the table, so a command added there shows here without further
// change.
std::string CCommandLine::CommandsHelp() {
    std::string text =
        "Usage: tolvex [--system | --user] COMMAND ...\n"
        "The commands go to your own Tolvex (or its store when none runs); --system sends them\n"
        "to the system gateway, and $TOLVEX_API_SOCKET, when set, names another. A chosen Tolvex\n"
        "that cannot be reached is an error.\n"
        "Commands:\n";
    for (const CliCommandInfo& command : Commands())
        text += std::string("  tolvex ") + command.synopsis + "\n";
    text += "tolvex help COMMAND (or tolvex COMMAND --help) explains one. The older options --list,\n"
            "--backup FILE, --restore FILE [--replace] and --script FILE [--replace] run the same commands.\n"
            "Exit codes: 0 done, 1 refused or failed (the reason on standard error), 2 wrong usage.";
    return text;
}

// Rebuilds m_words as the command word then the rest: "--restore=a.vsp --replace" becomes restore,
// a.vsp, --replace, and "--backup f.vsp" becomes backup, f.vsp, since the separate value stays a
// plain word. A second job option, or --replace without restore or script, fails with the reason
// in why and leaves m_words as it was.
bool CCommandLine::TranslateOlderOptions(std::string& why) {
    std::vector<std::string> rest;
    std::string job;
    bool replace = false;
    for (const std::string& word : m_words) {
        const std::optional<std::string> option = OlderOption(word);
        if (!option) {
            rest.push_back(word);
        } else if (*option == "--replace") {
            replace = true;
        } else if (!job.empty()) {
            why = "Give one of --list, --backup, --restore and --script.";
            return false;
        } else {
            // Drops the two dashes, so "--restore" gives the command "restore".
            job = option->substr(2);
            // A value given with '=' becomes a plain word at the option's place.
            if (word.size() > option->size())
                rest.push_back(word.substr(option->size() + 1));
        }
    }
    if (replace && job != "restore" && job != "script") {
        why = "--replace goes with --restore or --script.";
        return false;
    }
    // --replace moves to the end, after the file, whatever its place in the words.
    if (replace)
        rest.push_back("--replace");
    rest.insert(rest.begin(), job);
    m_words = std::move(rest);
    return true;
}

// Prints the synopsis and help of one command, then the shared port options for add and set and
// the LiveOrStore paragraph for the commands that change ports; an unknown name is wrong usage.
int CCommandLine::Help(const std::string& name) const {
    const CliCommandInfo* command = Find(name);
    if (command == nullptr)
        return WrongUsage("no command " + name, {});
    std::printf("Usage: tolvex %s\n\n%s", command->synopsis, command->help);
    if (name == "add" || name == "set")
        std::printf("\nOptions:\n%s", CliPortOptions::Help());
    if (ChangesPorts(name))
        std::printf("\n%s", LiveOrStore);
    return cli_output::Done;
}

// The order is target error, target choice, older options rewritten, help, table lookup, --help
// among the words, parsing, then running.
int CCommandLine::Run() {
    if (!m_target.error.empty())
        return WrongUsage(m_target.error, {});
    // The target is chosen before the command is made and run.
    if (m_target.target)
        CCommandTarget::Choose(*m_target.target);
    // The words are not empty here when Run follows a true Requested: that gives false for no
    // words unless there is a target error, handled above.
    if (CliArguments::IsOption(m_words.front())) {
        std::string why;
        if (!TranslateOlderOptions(why)) {
            cli_output::Tell(why);
            return cli_output::WrongUsage;
        }
    }
    const std::string name = m_words.front();
    std::vector<std::string> words(m_words.begin() + 1, m_words.end());
    if (name == "help") {
        if (words.size() > 1)
            return WrongUsage("help takes one command", {});
        if (words.empty()) {
            std::printf("%s\n", CommandsHelp().c_str());
            return cli_output::Done;
        }
        return Help(words.front());
    }
    const CliCommandInfo* info = Find(name);
    if (info == nullptr)
        return WrongUsage("no command " + name, {});
    // The words after the program that `run` starts are that program's own.
    const auto ownWords = name == "run" ? words.begin() + (words.empty() ? 0 : 1) : words.end();
    if (std::find(words.begin(), ownWords, "--help") != ownWords ||
        std::find(words.begin(), ownWords, "-h") != ownWords)
        return Help(name);
    // The factory gets the name typed, so a class serving several commands knows which one this
    // is.
    std::unique_ptr<CliCommand> command = info->make(name);
    CliArguments arguments(words);
    // A parse failure names the command in the message, with the reason the parser gives.
    if (!command->Parse(arguments))
        return WrongUsage(arguments.Error(), name);
    return command->Run();
}
