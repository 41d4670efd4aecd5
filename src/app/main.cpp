#include "CCommandLineJobs.h"
#include "CDesktopProgram.h"
#include "CHeadlessProgram.h"
#include "CSignalWatcher.h"
#include "CStartSequence.h"
#include "CommandLineHelp.h"
#include "OpenFileLimit.h"
#include "TlsLibrary.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// The window is for a plain start; runs without it (and asking for help) need no display.
bool RunsWithoutWindow(int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        for (const char* option : {"--headless", "--help", "-h", "--help-all", "--version", "-v"}) {
            if (std::strcmp(argv[index], option) == 0)
                return true;
        }
    }
    return false;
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
    RaiseOpenFileLimit();
    const bool headless = RunsWithoutWindow(argc, argv) || CCommandLineJobs::Named(argc, argv);
    std::unique_ptr<QCoreApplication> application;
    if (headless)
        application = std::make_unique<QCoreApplication>(argc, argv);
    else
        application = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationVersion(ProgramVersion());
    QCommandLineParser parser;
    parser.setApplicationDescription(ProgramDescription());
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption("headless", "Run without any window; stop with SIGTERM or SIGINT."));
    CCommandLineJobs::AddOptions(parser);
    parser.process(*application);
    if (CCommandLineJobs jobs(parser); jobs.Requested())
        return jobs.Run();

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
    CStartSequence start;
    if (!start.Run())
        return headless ? 1 : CDesktopProgram::RefuseSecondInstance(start.RuntimeFolder());
    if (signalledBeforeStart)
        return 1;

    InitializeTlsLibrary();
    const int exitCode =
        headless ? Run<CHeadlessProgram>(start, exitRequest) : Run<CDesktopProgram>(start, exitRequest);
    ReleaseTlsLibrary();
    return exitCode;
}
