#include "UserEnvironment.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <regex>

namespace {

struct Output {
    int exitCode = -1;
    std::string out;
};

// Runs the program as from a shell without any display, as over ssh.
Output RunProgram(const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(display);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(TOLVEX_BINARY, arguments);
    Output output;
    if (program.waitForFinished(10000) && program.exitStatus() == QProcess::NormalExit)
        output.exitCode = program.exitCode();
    output.out = program.readAllStandardOutput().toStdString();
    return output;
}

TEST(CommandLineTest, HelpListsTheOptionsAndTouchesNothing) {
    UserEnvironment user;

    const Output help = RunProgram({"--help"});

    EXPECT_EQ(help.exitCode, 0);
    for (const char* text : {"Usage: ", "--headless", "--version", "registry.db"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(user.StoreFile()));
    EXPECT_TRUE(std::filesystem::is_empty(user.RuntimeFolder()));
}

TEST(CommandLineTest, VersionIsOneLine) {
    UserEnvironment user;

    const Output version = RunProgram({"--version"});

    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("tolvex [0-9]+\\.[0-9]+[0-9A-Za-z.]*\n")))
        << version.out;
}

TEST(CommandLineTest, UnknownOptionIsRefused) {
    UserEnvironment user;

    EXPECT_NE(RunProgram({"--no-such-option"}).exitCode, 0);
}

} // namespace
