// SPDX-License-Identifier: GPL-3.0-or-later
#include "TemporaryDirectory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string INSTALLER = "vspdxp_install.exe";
// The hitch and unhitch tools are expected to start a program of this name with the folder's
// vsport.dll as the first argument.
const std::string REGISTRATION = "regsvr32.exe";

// Records where it was found and its arguments as one JSON line, after a short pause so that a tool that
// did not wait for it would end before the record is written, and the descriptors it was given beyond its
// standard streams; then says it ran on standard output.
const char* STAND_IN = R"(#!/usr/bin/python3
import json, os, sys, time
def is_open(fd):
    try:
        os.fstat(fd)
        return True
    except OSError:
        return False
inherited = [fd for fd in range(3, 256) if is_open(fd)]
time.sleep(0.2)
with open(os.environ["STAND_IN_RECORD"], "a") as record:
    record.write(json.dumps([os.path.realpath(__file__)] + sys.argv[1:]) + "\n")
with open(os.environ["STAND_IN_RECORD"] + ".descriptors", "a") as record:
    record.write(json.dumps(inherited) + "\n")
print("stand-in ran " + " ".join(sys.argv[1:]))
)";

// exitCode stays -2, and out and err stay empty, when the tool does not finish within 30 seconds
// or does not exit normally, so any test expecting exit code 0 fails.
struct ToolRun {
    int exitCode = -2;
    std::string out;
    std::string err;
};

// One started program: the stand-in's file, then the arguments it was given.
using Call = std::vector<std::string>;

class InstallToolsTest : public ::testing::Test {
protected:
    // Both folders must exist before PutStandIn writes into them, or fs::permissions throws for
    // the missing file.
    void SetUp() override {
        fs::create_directories(PathFolder());
        fs::create_directories(OwnFolder());
    }

    fs::path PathFolder() const { return m_folder.Path() / "path"; }
    // A folder holding copies of tools, for the programs found beside a tool.
    fs::path OwnFolder() const { return m_folder.Path() / "own"; }
    // The temporary folder's root is the tools' working directory and also holds the record file,
    // so files created by a shell run through the tools would land here.
    fs::path WorkFolder() const { return m_folder.Path(); }

    // With the default owner_all the script is executable; passing only read and write makes
    // starting it fail, which the rerig test relies on. The returned path lets callers
    // canonicalize it.
    fs::path PutStandIn(const fs::path& folder, const std::string& name,
                        fs::perms mode = fs::perms::owner_all) {
        const fs::path file = folder / name;
        std::ofstream(file) << STAND_IN;
        fs::permissions(file, mode);
        return file;
    }

    void PutStandInsOnPath() {
        PutStandIn(PathFolder(), INSTALLER);
        PutStandIn(PathFolder(), REGISTRATION);
    }

    fs::path CopyToolToOwnFolder(const std::string& tool) {
        const fs::path copy = OwnFolder() / tool;
        // fs::copy_file throws if the copy already exists; each test gets a fresh temporary
        // folder, so one copy per tool per test is fine.
        fs::copy_file(fs::path(TOOLS_FOLDER) / tool, copy);
        return copy;
    }

    // Runs a tool with PATH set to the stand-in folder alone, in the work folder.
    ToolRun Run(const fs::path& tool, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", QString::fromStdString(PathFolder().string()));
        environment.insert("STAND_IN_RECORD", QString::fromStdString(RecordFile().string()));
        QProcess process;
        // The tool itself is handed a descriptor it should not pass on.
        process.setChildProcessModifier([] { ::dup2(::open("/dev/null", O_RDONLY), 9); });
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QString::fromStdString(WorkFolder().string()));
        process.start(QString::fromStdString(tool.string()), arguments);
        ToolRun run;
        // Output is read only after the process ends, so out and err hold everything the tool and
        // its children wrote to the shared streams.
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
            return run;
        run.exitCode = process.exitCode();
        run.out = process.readAllStandardOutput().toStdString();
        run.err = process.readAllStandardError().toStdString();
        return run;
    }

    ToolRun RunBuilt(const std::string& tool, const QStringList& arguments = {}) {
        return Run(fs::path(TOOLS_FOLDER) / tool, arguments);
    }

    std::vector<Call> Calls() const {
        std::vector<Call> calls;
        std::ifstream record(RecordFile());
        std::string line;
        while (std::getline(record, line)) {
            Call call;
            for (const QJsonValue& value : QJsonDocument::fromJson(QByteArray::fromStdString(line)).array())
                call.push_back(value.toString().toStdString());
            calls.push_back(call);
        }
        return calls;
    }

    Call OnPath(const std::string& program, std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), fs::canonical(PathFolder() / program).string());
        return arguments;
    }

    fs::path RecordFile() const { return m_folder.Path() / "calls"; }

    std::string DescriptorsGiven() const {
        std::ifstream record(RecordFile().string() + ".descriptors");
        return std::string(std::istreambuf_iterator<char>(record), {});
    }

    TemporaryDirectory m_folder;
};

struct CommandCase {
    std::string tool;
    QStringList arguments;
    std::string program;
    std::vector<std::vector<std::string>> commandLines;
    std::string out; // what the tool's terminal shows
};

// Lets gtest name a failing case by tool and arguments instead of dumping the struct's bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.tool << " " << c.arguments.join(' ').toStdString();
}

class ToolCommandTest : public InstallToolsTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ToolCommandTest, StartsItsCommandLinesInOrderAndWaitsForEach) {
    const CommandCase& c = GetParam();
    PutStandInsOnPath();

    const ToolRun run = RunBuilt(c.tool, c.arguments);

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    std::vector<Call> expected;
    for (const auto& arguments : c.commandLines)
        expected.push_back(OnPath(c.program, arguments));
    EXPECT_EQ(Calls(), expected);
    // One "[]" line is expected per start: one for most tools, two for rerig.
    EXPECT_EQ(DescriptorsGiven(), std::string(c.commandLines.size() == 1 ? "[]\n" : "[]\n[]\n"));
}

// Without a folder argument, hitch and unhitch are expected to pass "/vsport.dll", the empty
// folder followed by the file name.
INSTANTIATE_TEST_SUITE_P(
    EveryTool, ToolCommandTest,
    ::testing::Values(
        CommandCase{"unrig", {}, INSTALLER, {{"/u"}}, ""},
        CommandCase{"rig", {}, INSTALLER, {{"/c", TOLVEX_DATA_FOLDER}}, ""},
        // Only the removal shares the tool's terminal.
        CommandCase{"rerig", {}, INSTALLER, {{"/u"}, {"/c", TOLVEX_DATA_FOLDER}}, "stand-in ran /u\n"},
        CommandCase{"unhitch", {"/opt/Tolvex"}, REGISTRATION, {{"/opt/Tolvex/vsport.dll", "/u"}}, ""},
        CommandCase{"hitch", {"/opt/Tolvex"}, REGISTRATION, {{"/opt/Tolvex/vsport.dll"}}, ""},
        CommandCase{"unhitch", {}, REGISTRATION, {{"/vsport.dll", "/u"}}, ""},
        CommandCase{"hitch", {}, REGISTRATION, {{"/vsport.dll"}}, ""}));

// If the folder went through a shell, the touch commands would create files in the work folder,
// and the quotes or spaces would split the argument.
TEST_F(InstallToolsTest, FolderWithSpacesQuotesAndShellSignsIsPassedWholeAndRunsNothing) {
    PutStandInsOnPath();
    const std::string folder =
        "/opt/Tol vex \"5.0A\" it's; touch injected $(touch injected2) `touch injected3`";

    for (const char* tool : {"unhitch", "hitch"})
        EXPECT_EQ(RunBuilt(tool, {QString::fromStdString(folder)}).exitCode, 0);

    // The folder arrives intact as a single argument with "/vsport.dll" appended.
    EXPECT_EQ(Calls(), (std::vector<Call>{OnPath(REGISTRATION, {folder + "/vsport.dll", "/u"}),
                                          OnPath(REGISTRATION, {folder + "/vsport.dll"})}));
    for (const char* planted : {"injected", "injected2", "injected3"})
        EXPECT_FALSE(fs::exists(WorkFolder() / planted)) << planted;
}

// onStandardError picks which stream must carry the failure message; the other must stay empty.
struct MissingCase {
    std::string tool;
    int exitCode;
    bool onStandardError;
};

void PrintTo(const MissingCase& c, std::ostream* os) {
    *os << c.tool;
}

class MissingProgramTest : public InstallToolsTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingProgramTest, ReportsTheFailedStartOnceWithItsExitCode) {
    const MissingCase& c = GetParam();

    const ToolRun run = RunBuilt(c.tool, {"/opt/Tolvex"});

    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(c.onStandardError ? run.err : run.out, "CreateProcess failed(2)\n");
    EXPECT_EQ(c.onStandardError ? run.out : run.err, "");
}

// rig's -1 reaches the setup program as 255.
INSTANTIATE_TEST_SUITE_P(NothingFound, MissingProgramTest,
                         ::testing::Values(MissingCase{"unrig", 0, false}, MissingCase{"rig", 255, false},
                                           MissingCase{"rerig", 0, false}, MissingCase{"unhitch", 0, true},
                                           MissingCase{"hitch", 0, true}));

TEST_F(InstallToolsTest, ProgramBesideTheToolIsStartedBeforeTheOneOnPath) {
    PutStandInsOnPath();
    const fs::path beside = PutStandIn(OwnFolder(), INSTALLER);

    const ToolRun run = Run(CopyToolToOwnFolder("rig"), {});

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Calls(), (std::vector<Call>{{fs::canonical(beside).string(), "/c", TOLVEX_DATA_FOLDER}}));
}

// An empty record shows that neither the removal nor the following install ran, although the tool
// still exits with 0.
TEST_F(InstallToolsTest, RerigWhoseRemovalCannotStartDoesNotInstall) {
    PutStandInsOnPath();
    // Found beside the tool but not executable: that start fails, and PATH is not tried instead.
    PutStandIn(OwnFolder(), INSTALLER, fs::perms::owner_read | fs::perms::owner_write);

    const ToolRun run = Run(CopyToolToOwnFolder("rerig"), {});

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "CreateProcess failed(13)\n");
    EXPECT_TRUE(Calls().empty());
}

} // namespace
