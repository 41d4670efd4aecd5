// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserEnvironment.h"

#include <QProcess>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace {

struct Output {
    // The code stays -1 when the program does not end within 10 seconds or does not exit normally,
    // so a crash or a hang never looks like exit code 0 or 2.
    int exitCode = -1;
    std::string out;
    std::string errors;
};

// Runs a program as from a shell without any display, as over ssh.
Output Run(const QString& program, const QStringList& arguments) {
    // Removing these variables makes the program see no display, as it would over ssh, so the
    // command-line paths are tested without a window system.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(display);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Output output;
    if (process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit)
        output.exitCode = process.exitCode();
    // Both streams are read even after a timeout or a crash, so a failing check still has some
    // output to show.
    output.out = process.readAllStandardOutput().toStdString();
    output.errors = process.readAllStandardError().toStdString();
    return output;
}

Output RunProgram(const QStringList& arguments) {
    // TOLVEX_BINARY is taken as a compile-time definition holding the path of the program under
    // test.
    return Run(TOLVEX_BINARY, arguments);
}

Output RunShell(const QString& command) {
    return Run("/bin/sh", {"-c", command});
}

TEST(CommandLineTest, HelpListsTheOptionsAndTouchesNothing) {
    UserEnvironment user;

    const Output help = RunProgram({"--help"});

    EXPECT_EQ(help.exitCode, 0);
    for (const char* text : {"Usage: ", "--headless", "--version", "registry.db"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    // --help must not create the store or put anything in the runtime folder; it only prints.
    EXPECT_FALSE(std::filesystem::exists(user.StoreFile()));
    EXPECT_TRUE(std::filesystem::is_empty(user.RuntimeFolder()));
}

TEST(CommandLineTest, VersionIsOneLine) {
    UserEnvironment user;

    const Output version = RunProgram({"--version"});

    EXPECT_EQ(version.exitCode, 0);
    // The pattern accepts "tolvex", a space, digits, a dot, more digits, any suffix made of
    // letters, digits and dots, and exactly one trailing newline.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("tolvex [0-9]+\\.[0-9]+[0-9A-Za-z.]*\n")))
        << version.out;
}

TEST(CommandLineTest, WrongUsageExitsWithTwoAndSaysWhy) {
    UserEnvironment user;
    const struct {
        QStringList arguments;
        std::string errors;
    } cases[] = {
        {{"--no-such-option"}, "tolvex: Unknown option 'no-such-option'.\n"},
        {{"--headless", "--no-such-option"}, "tolvex: Unknown option 'no-such-option'.\n"},
        {{"frobnicate"}, "tolvex: no command frobnicate\n"},
        {{"list", "--colour"}, "tolvex list: unknown option --colour\n"},
        {{"list", "COM1"}, "tolvex list: unexpected argument COM1\n"},
        {{"list", "--json=yes"}, "tolvex list: --json takes no value\n"},
        {{"add"}, "tolvex add: give one of --tcp-client, --tcp-server and --udp\n"},
        {{"add", "--tcp-client"}, "tolvex add: --tcp-client needs a value\n"},
        {{"add", "--tcp-client", "::1:4001"},
         "tolvex add: --tcp-client takes HOST:PORT (PORT 1 to 65535, an IPv6 address in brackets: "
         "[::1]:4001), "
         "not \"::1:4001\"\n"},
        {{"add", "--tcp-server", "70000"},
         "tolvex add: --tcp-server takes [ADDR:]PORT (PORT 1 to 65535, an IPv6 address in brackets: "
         "[::1]:4001), "
         "not \"70000\"\n"},
        {{"add", "--udp", "h:1"}, "tolvex add: --udp needs --local [ADDR:]PORT\n"},
        {{"add", "--tcp-client", "h:1", "--tcp-server", "2"},
         "tolvex add: give one of --tcp-client, --tcp-server and --udp\n"},
        {{"add", "COM0", "--tcp-server", "2"}, "tolvex add: a port is named COM1 to COM4096, not \"COM0\"\n"},
        {{"add", "COM4097", "--tcp-server", "2"},
         "tolvex add: a port is named COM1 to COM4096, not \"COM4097\"\n"},
        {{"add", "--tcp-server", "2", "--far-end", "9Q"},
         "tolvex add: --far-end takes data bits 5 to 8 and parity N, O, E, M or S (7E), or none, not "
         "\"9Q\"\n"},
        {{"set", "COM1"}, "tolvex set: set needs at least one setting to change\n"},
        {{"set", "--tls"}, "tolvex set: set needs the name of a port\n"},
        {{"delete"}, "tolvex delete: delete needs the name of at least one port\n"},
        {{"log", "COM1"}, "tolvex log: log ends with on or off\n"},
        {{"baud-emulation", "on"},
         "tolvex baud-emulation: baud-emulation needs the name of at least one port\n"},
        {{"bypass", "COM1"}, "tolvex bypass: bypass takes two port names\n"},
        {{"bypass", "--clear", "COM1", "COM2"}, "tolvex bypass: bypass --clear takes one port name\n"},
        {{"backup"}, "tolvex backup: backup takes one file name\n"},
        {{"backup", "a", "--replace"}, "tolvex backup: unknown option --replace\n"},
        {{"restore", ""}, "tolvex restore: restore: the file name is empty\n"},
        {{"--restore", ""}, "tolvex restore: restore: the file name is empty\n"},
        {{"--script"}, "tolvex script: script takes one file name\n"},
        {{"--backup="}, "tolvex backup: backup: the file name is empty\n"},
        {{"--replace"}, "--replace goes with --restore or --script.\n"},
        {{"--list", "--script", "x"}, "Give one of --list, --backup, --restore and --script.\n"},
        {{"help", "frobnicate"}, "tolvex: no command frobnicate\n"},
    };
    for (const auto& usage : cases) {
        const Output output = RunProgram(usage.arguments);
        // Every wrong usage must exit with code 2. A timeout or crash would show as -1 here.
        EXPECT_EQ(output.exitCode, 2) << usage.arguments.join(' ').toStdString();
        // Only the first line of standard error is compared, up to and including its newline. If
        // there is no newline, find returns npos, npos + 1 wraps to 0, and the compared text is
        // empty, so the check fails.
        EXPECT_EQ(output.errors.substr(0, output.errors.find('\n') + 1), usage.errors);
        EXPECT_EQ(output.out, "");
    }
    // None of the wrong usages may create the store, so usage is checked before the store is
    // opened.
    EXPECT_FALSE(std::filesystem::exists(user.StoreFile()));
}

TEST(CommandLineTest, AFileNameAfterTheWorkingFolderWasRemovedIsWrongUsage) {
    UserEnvironment user;
    const std::filesystem::path gone = user.Home() / "gone";
    for (const char* command :
         {"--restore ports.vsp", "--script ports.ini", "--backup ports", "restore ./x"}) {
        // The folder is made again on each pass because the shell command removes it.
        std::filesystem::create_directory(gone);
        // The shell first enters the folder, then removes it, then execs the program with a
        // relative file name. That leaves the program in a working folder that no longer exists.
        const QString shell = QString("cd '%1' && rmdir '%1' && exec '%2' %3")
                                  .arg(QString::fromStdString(gone.string()), TOLVEX_BINARY, command);

        const Output output = RunShell(shell);

        EXPECT_EQ(output.exitCode, 2) << command << output.errors;
        EXPECT_NE(output.errors.find("the working folder is gone"), std::string::npos) << output.errors;
    }
}

TEST(CommandLineTest, HelpListsTheCommandsAndExplainsEach) {
    UserEnvironment user;

    const Output help = RunProgram({"--help"});
    for (const char* command :
         {"list [--json]", "status [NAME...] [--json]", "watch [--json]", "add [NAME]", "set NAME",
          "delete NAME...", "start NAME...", "stop NAME...", "bypass NAME NAME | bypass --clear NAME",
          "log NAME... on|off", "baud-emulation NAME... on|off", "backup FILE", "restore FILE [--replace]",
          "script FILE [--replace]"})
        EXPECT_NE(help.out.find(std::string("  tolvex ") + command), std::string::npos) << command;

    const Output add = RunProgram({"help", "add"});
    EXPECT_EQ(add.exitCode, 0);
    for (const char* text : {"Usage: tolvex add [NAME]", "--tcp-server [ADDR:]PORT", "--far-end 7E|none",
                             "is saved in the store"})
        EXPECT_NE(add.out.find(text), std::string::npos) << text;
    // "add --help" and "status -h" must print the same text as "help add" and "help status".
    EXPECT_EQ(RunProgram({"add", "--help"}).out, add.out);
    EXPECT_EQ(RunProgram({"status", "-h"}).out, RunProgram({"help", "status"}).out);
    EXPECT_TRUE(std::filesystem::is_empty(user.RuntimeFolder()));
}

} // namespace
