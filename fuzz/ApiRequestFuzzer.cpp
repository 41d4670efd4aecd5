// SPDX-License-Identifier: GPL-3.0-or-later
// The control socket's request reader and dispatcher on a real engine, store and port table. The input is
// the byte stream of one client, cut into reads of varying size; every line goes to the dispatcher as the
// socket would hand it over. Every line sent back must be one JSON object, every reply must say ok or give
// an error code, and no line read may pass the length limit. The engine's ports get no virtual port, so
// whatever the requests ask, no link opens a socket; a backup, which would write wherever its path says,
// is the one request left out, and logs go to a folder of the fuzzer's own.

#include "ApiLineReader.h"
#include "CApiRequests.h"
#include "CCollectingNotifier.h"
#include "CPortEngine.h"
#include "CPortTransfer.h"
#include "CRegistryDatabase.h"
#include "CRegistryStore.h"
#include "CTakenPortNames.h"
#include "CVSPLog.h"
#include "TemporaryDirectory.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Rounds of the event loop after each line, so that jobs the requests start can end.
constexpr int EventRounds = 50;

void CheckLine(const QByteArray& line) {
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        std::abort();
    const QJsonObject object = document.object();
    if (object.contains("event"))
        return;
    if (!object.value("ok").isBool())
        std::abort();
    if (!object.value("ok").toBool() && object.value("error").toObject().value("code").toString().isEmpty())
        std::abort();
}

struct World {
    TemporaryDirectory folder;
    CRegistryDatabase database{(folder.Path() / "registry.db").string()};
    CRegistryStore store{database};
    CVSPLog programLog;
    CCollectingNotifier notifier;
    CPortEngine engine{store, programLog, notifier,
                       [](int, PortDeviceEvents&) { return std::unique_ptr<PortDevice>(); }};
    CTakenPortNames names{store, folder.Path()};
    CPortTransfer transfer{engine, names};
    CApiRequests requests{engine,
                          transfer,
                          names,
                          programLog,
                          {[](CApiRequests::ClientId, const QByteArray& line) {
                               CheckLine(line);
                               return true;
                           },
                           [](CApiRequests::ClientId) {}, [](CApiRequests::ClientId) { return -1; },
                           [](CApiRequests::ClientId) { return std::size_t{0}; }},
                          ServiceFiles({folder.Path()})};
};

bool WritesAFile(const QByteArray& line) {
    return QJsonDocument::fromJson(line).object().value("command") == QLatin1String("backup");
}

void Settle() {
    for (int round = 0; round < EventRounds; ++round)
        QCoreApplication::processEvents();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TemporaryDirectory home;
    static const int homeSet = setenv("HOME", home.Path().c_str(), 1);
    (void)homeSet;
    static int argc = 1;
    static char name[] = "api_request_fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    auto world = std::make_unique<World>();
    ApiLineReader reader;
    std::size_t at = 0;
    while (at < size) {
        // The first byte of each read says how many bytes it takes, so that lines break across reads.
        const std::size_t take = std::min<std::size_t>(size - at - 1, 1 + data[at] * 4u);
        ++at;
        bool tooLong = false;
        for (const QByteArray& line : reader.Add(reinterpret_cast<const char*>(data + at), take, tooLong)) {
            if (static_cast<std::size_t>(line.size()) > ApiLineReader::MaxLineBytes)
                std::abort();
            if (WritesAFile(line))
                continue;
            world->requests.HandleLine(1, line);
            Settle();
        }
        at += take;
        if (tooLong)
            break;
    }
    while (world->engine.JobInProgress())
        QCoreApplication::processEvents();
    Settle();
    return 0;
}
