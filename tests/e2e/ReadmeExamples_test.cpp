// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadlessProgram.h"

#include <QFileInfo>

#include <fstream>
#include <sstream>

namespace {

// A command of a README example and what it prints on standard output.
struct Step {
    std::string command;
    std::string output;
};

// The README's ```console blocks: lines starting with "$ " are commands, the lines after one its output.
std::vector<std::vector<Step>> ConsoleExamples() {
    // If the README cannot be opened, getline fails at once and no examples are returned, which
    // the test's ASSERT_FALSE reports.
    std::ifstream readme(TOLVEX_README);
    std::vector<std::vector<Step>> examples;
    bool inside = false;
    std::string line;
    while (std::getline(readme, line)) {
        if (!inside && line == "```console") {
            inside = true;
            // Each block starts its own example, even one that holds no commands.
            examples.emplace_back();
        } else if (inside && line == "```") {
            inside = false;
        } else if (inside && line.starts_with("$ ")) {
            examples.back().push_back({line.substr(2), {}});
        } else if (inside && !examples.back().empty()) {
            // getline strips the newline, so it is put back: a command followed by "hi" and
            // "there" expects "hi\nthere\n", exactly what the shell prints.
            examples.back().back().output += line + "\n";
        }
    }
    return examples;
}

} // namespace

class ReadmeExamplesTest : public HeadlessTest {
protected:
    CommandResult RunShell(const std::string& command) {
        QProcessEnvironment environment = ProgramEnvironment();
        // The binary's folder goes first on PATH, so the README's commands reach this build by its
        // bare name.
        environment.insert("PATH", QFileInfo(TOLVEX_BINARY).absolutePath() + ":" + environment.value("PATH"));
        QProcess shell;
        shell.setProcessEnvironment(environment);
        shell.setWorkingDirectory(m_home.path());
        shell.start("/bin/sh", {"-c", QString::fromStdString(command)});
        CommandResult result;
        // On a timeout after 20 s or a crash, exitCode keeps the value CommandResult starts with.
        if (shell.waitForFinished(20000) && shell.exitStatus() == QProcess::NormalExit)
            result.exitCode = shell.exitCode();
        result.output = shell.readAllStandardOutput().toStdString();
        result.errors = shell.readAllStandardError().toStdString();
        return result;
    }
};

TEST_F(ReadmeExamplesTest, TheCommandLineExamplesPrintWhatTheReadmeShows) {
    const std::vector<std::vector<Step>> examples = ConsoleExamples();
    ASSERT_FALSE(examples.empty());
    for (const std::vector<Step>& example : examples) {
        for (const Step& step : example) {
            const CommandResult result = RunShell(step.command);
            EXPECT_EQ(result.exitCode, 0) << step.command << "\n" << result.errors;
            EXPECT_EQ(result.output, step.output) << step.command;
        }
    }
}
