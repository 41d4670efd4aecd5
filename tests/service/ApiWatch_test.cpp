// SPDX-License-Identifier: GPL-3.0-or-later
#include "CApiWatch.h"
#include "EngineFixture.h"
#include "PortDeviceDouble.h"
#include "WaitFor.h"

namespace {

class ApiWatchTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        MakeEngine([this](int id, PortDeviceEvents& events) {
            auto made = std::make_unique<DrivenPortDeviceDouble>(id, events);
            made->opened = false;
            made->programId = 4321;
            device = made.get();
            return made;
        });
        watch = std::make_unique<CApiWatch>(
            *m_engine, [this] { return listening; },
            [this](const QJsonObject& event) {
                if (event.value("name") == "COM5")
                    told.push_back(event);
            });
        listener = ListenOn();
        ASSERT_NE(Create(ClientSettings("COM5", LocalPortOf(listener.Fd()))), nullptr);
        ASSERT_NE(device, nullptr);
    }

    // The open and close events told so far, as "opened <pid>" and "closed".
    std::vector<std::string> OpensAndCloses() const {
        std::vector<std::string> seen;
        for (const QJsonObject& event : told) {
            const QString kind = event.value("event").toString();
            if (kind == "opened")
                seen.push_back("opened " + std::to_string(event.value("pid").toInt()));
            else if (kind == "closed")
                seen.push_back("closed");
        }
        return seen;
    }

    DrivenPortDeviceDouble* device = nullptr;
    bool listening = true;
    std::unique_ptr<CApiWatch> watch;
    std::vector<QJsonObject> told;
    Descriptor listener;
};

} // namespace

// Asking for the program before it is known would hold the event loop, and so every port's bytes, until
// the lookup ends: the open is told once the program is found, or at the close when that comes first.
TEST_F(ApiWatchTest, AnOpenIsToldOnceItsProgramIsKnownWithoutWaitingForIt) {
    struct Case {
        const char* what;
        bool closeBeforeFound;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"found while open", false, {"opened 4321", "closed"}},
        {"closed before found", true, {"opened 0", "closed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        device->programKnown = false;
        device->Open();
        QCoreApplication::processEvents();
        EXPECT_TRUE(OpensAndCloses().empty());
        if (c.closeBeforeFound) {
            device->Close();
            device->FindProgram();
        } else {
            device->FindProgram();
            ASSERT_TRUE(WaitFor([&] { return !OpensAndCloses().empty(); }));
            device->Close();
        }
        ASSERT_TRUE(WaitFor([&] { return OpensAndCloses().size() >= c.expected.size(); }));
        EXPECT_EQ(OpensAndCloses(), c.expected);
        EXPECT_EQ(device->waitsForProgram, 0);
    }
}

// Nothing is made for nobody; a watcher that comes later hears what changes from then on, not what
// happened before it came.
TEST_F(ApiWatchTest, WhileNobodyWatchesNothingIsToldAndALaterWatcherHearsOnlyNews) {
    told.clear();
    listening = false;
    device->programKnown = true;
    device->Open();
    QCoreApplication::processEvents();
    EXPECT_TRUE(told.empty());
    listening = true;
    device->Close();
    ASSERT_TRUE(WaitFor([&] { return !OpensAndCloses().empty(); }));
    EXPECT_EQ(OpensAndCloses(), std::vector<std::string>{"closed"});
}
