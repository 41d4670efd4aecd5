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
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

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

// What the signals ask of the running program.
struct SignalRequests {
    std::function<void()> exit;
    // SIGHUP, when the program reloads on it rather than ending.
    std::function<void()> reload;
};

// The window over a running Tolvex without one: its exit code, or none when the user chose to run the
// ports here once that Tolvex was gone.
std::optional<int> RunAttached(const ApiSocketTarget& target, SignalRequests& requests) {
    CAttachedProgram program(target);
    requests.exit = [&program] { program.RequestExit(); };
    program.Start();
    const int exitCode = QCoreApplication::exec();
    requests = {};
    if (program.RunHereChosen())
        return std::nullopt;
    return exitCode;
}

// The instance that holds the user's lock, when it runs without a window and answers on its socket.
bool RunsWithoutItsWindow(const ApiSocketTarget& target) {
    const std::optional<QJsonObject> instance = CAttachedProgram::AskInstance(target);
    return instance && instance->value("runner").toString() != QLatin1String("window");
}

template <typename Program, typename... Options>
int Run(CStartSequence& start, SignalRequests& requests, Options&&... options) {
    Program program(start, std::forward<Options>(options)...);
    requests.exit = [&program] { program.RequestExit(); };
    if constexpr (requires { program.Reload(); }) {
        if (program.Reloads())
            requests.reload = [&program] { program.Reload(); };
    }
    program.Start();
    const int exitCode = QCoreApplication::exec();
    requests = {};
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
    parser.addOption(QCommandLineOption(
        "metrics",
        "With --headless: serve the metrics over HTTP at /metrics on [ADDR:]PORT (127.0.0.1 without ADDR).",
        "[ADDR:]PORT"));
    parser.addOption(QCommandLineOption(
        "apply",
        "With --headless: make the ports match the script FILE (as tolvex apply FILE) once they are loaded, "
        "and again at every SIGHUP, which then no longer ends the program. An empty FILE names no script.",
        "FILE"));
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "tolvex: %s\ntolvex --help lists the options and commands.\n",
                     qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet("help"))
        parser.showHelp(0);
    if (parser.isSet("version"))
        parser.showVersion();
    std::optional<MetricsAddress> metrics;
    if (parser.isSet("metrics")) {
        metrics = MetricsAddress::Parse(parser.value("metrics"));
        const char* wrong = !parser.isSet("headless") ? "--metrics goes with --headless"
                            : !metrics                ? "--metrics takes [ADDR:]PORT, as 9100 or 0.0.0.0:9100"
                                                      : nullptr;
        if (wrong != nullptr) {
            std::fprintf(stderr, "tolvex: %s\ntolvex --help lists the options and commands.\n", wrong);
            return 2;
        }
    }

    std::optional<QString> script;
    if (parser.isSet("apply")) {
        if (!parser.isSet("headless")) {
            std::fprintf(
                stderr,
                "tolvex: --apply goes with --headless\ntolvex --help lists the options and commands.\n");
            return 2;
        }
        const QString path = parser.value("apply");
        script = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
    }

    SignalRequests requests;
    bool signalledBeforeStart = false;
    CSignalWatcher signalWatcher([&](int signalNumber) {
        if (signalNumber == SIGHUP && requests.reload) {
            requests.reload();
            return;
        }
        if (requests.exit) {
            requests.exit();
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
        // The gateway's window never runs ports of its own.
        return RunAttached(gateway, requests).value_or(0);
    }
    std::optional<CStartSequence> start(std::in_place);
    while (!start->Run()) {
        if (!start->OtherInstanceRuns())
            return headless ? 1 : CDesktopProgram::RefuseSecondInstance(start->RuntimeFolder());
        // A Tolvex of the user without a window (headless, or the user's unit): the window attaches to it,
        // and runs the ports itself when that Tolvex is gone and the user asks it to.
        if (!headless && RunsWithoutItsWindow(ApiSocketTarget::Own())) {
            if (const std::optional<int> exitCode = RunAttached(ApiSocketTarget::Own(), requests))
                return *exitCode;
            start.emplace();
            continue;
        }
        start->TellAlreadyRunning();
        return headless ? 1 : CDesktopProgram::RefuseSecondInstance(start->RuntimeFolder());
    }
    if (signalledBeforeStart)
        return 1;

    InitializeTlsLibrary();
    const int exitCode = headless ? Run<CHeadlessProgram>(*start, requests, metrics, script)
                                  : Run<CDesktopProgram>(*start, requests);
    ReleaseTlsLibrary();
    return exitCode;
}
