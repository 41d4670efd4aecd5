// SPDX-License-Identifier: GPL-3.0-or-later
#include "CAttachedProgram.h"
#include "CCommandLine.h"
#include "CDesktopProgram.h"
#include "CEpollEventDispatcher.h"
#include "CHeadlessProgram.h"
#include "CSignalWatcher.h"
#include "CStartSequence.h"
#include "CommandLineHelp.h"
#include "OpenFileLimit.h"
#include "TlsLibrary.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// The window is for a plain start and for --system or --user alone (which choose the Tolvex it shows); runs
// without it (and asking for help) need no display. Qt's own options for the window take one dash, so an
// unknown option of two is refused without a display too.
bool RunsWithoutWindow(int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        const bool windowOption =
            std::strcmp(argv[index], "--system") == 0 || std::strcmp(argv[index], "--user") == 0;
        if ((std::strncmp(argv[index], "--", 2) == 0 && !windowOption) ||
            std::strcmp(argv[index], "-h") == 0 || std::strcmp(argv[index], "-v") == 0)
            return true;
    }
    return false;
}

// The window over a running Tolvex without one; the exit code.
int RunAttached(const ApiSocketTarget& target, std::function<void()>& exitRequest) {
    CAttachedProgram program(target);
    exitRequest = [&program] { program.RequestExit(); };
    program.Start();
    const int exitCode = QCoreApplication::exec();
    exitRequest = nullptr;
    return exitCode;
}

// The instance that holds the user's lock, when it runs without a window and answers on its socket.
bool RunsWithoutItsWindow(const ApiSocketTarget& target) {
    const std::optional<QJsonObject> instance = CAttachedProgram::AskInstance(target);
    return instance && instance->value("runner").toString() != QLatin1String("window");
}

template <typename Program> int Run(CStartSequence& start, std::function<void()>& exitRequest) {
    Program program(start);
    exitRequest = [&program] { program.RequestExit(); };
    program.Start();
    const int exitCode = QCoreApplication::exec();
    exitRequest = nullptr;
    return exitCode;
}

} // namespace

int main(int argc, char** argv) {
    // The commands keep the usual limit, which `tolvex run` passes on to its program.
    if (CCommandLine commandLine(std::vector<std::string>(argv + 1, argv + argc)); commandLine.Requested()) {
        QCoreApplication application(argc, argv);
        return commandLine.Run();
    }
    RaiseOpenFileLimit();
    const bool headless = RunsWithoutWindow(argc, argv);
    std::unique_ptr<QCoreApplication> application;
    if (headless) {
        // Without windows the main thread only serves ports, links and the control socket.
        QCoreApplication::setEventDispatcher(new CEpollEventDispatcher);
        application = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        application = std::make_unique<QApplication>(argc, argv);
    }
    QCoreApplication::setApplicationVersion(ProgramVersion());
    QCommandLineParser parser;
    parser.setApplicationDescription(ProgramDescription() + "\n\n" +
                                     QString::fromStdString(CCommandLine::CommandsHelp()));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption("headless", "Run without any window; stop with SIGTERM or SIGINT."));
    parser.addOption(QCommandLineOption(
        "system", "Open the window on the system service (members of the group tolvex-admin)."));
    parser.addOption(QCommandLineOption("user", "Open the window on your own Tolvex (the default)."));
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "tolvex: %s\ntolvex --help lists the options and commands.\n",
                     qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet("help"))
        parser.showHelp(0);
    if (parser.isSet("version"))
        parser.showVersion();

    std::function<void()> exitRequest;
    bool signalledBeforeStart = false;
    CSignalWatcher signalWatcher([&](int) {
        if (exitRequest) {
            exitRequest();
            return;
        }
        // Ends every event loop, the refusal box's too; quit() would wait for the main loop.
        signalledBeforeStart = true;
        QCoreApplication::exit(1);
    });
    if (!headless && parser.isSet("system")) {
        const ApiSocketTarget gateway = ApiSocketTarget::System();
        if (!CAttachedProgram::CanReach(gateway))
            return 1;
        return RunAttached(gateway, exitRequest);
    }
    CStartSequence start;
    if (!start.Run()) {
        if (!start.OtherInstanceRuns())
            return headless ? 1 : CDesktopProgram::RefuseSecondInstance(start.RuntimeFolder());
        // A Tolvex of the user without a window (headless, or the user's unit): the window attaches to it.
        if (!headless && RunsWithoutItsWindow(ApiSocketTarget::Own()))
            return RunAttached(ApiSocketTarget::Own(), exitRequest);
        start.TellAlreadyRunning();
        return headless ? 1 : CDesktopProgram::RefuseSecondInstance(start.RuntimeFolder());
    }
    if (signalledBeforeStart)
        return 1;

    InitializeTlsLibrary();
    const int exitCode =
        headless ? Run<CHeadlessProgram>(start, exitRequest) : Run<CDesktopProgram>(start, exitRequest);
    ReleaseTlsLibrary();
    return exitCode;
}
