// SPDX-License-Identifier: GPL-3.0-or-later
#include "CFreeNameTable.h"
#include "CRegistryDatabase.h"
#include "CRegistryStore.h"
#include "CTakenPortNames.h"
#include "PseudoTerminal.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

// Links to this device stand for a real serial port. Tests skip where the device cannot be opened
// as one.
constexpr const char* SerialDevice = "/dev/ttyS0";

// Both ends are included: Names(1, 3) gives COM1, COM2 and COM3.
std::vector<std::string> Names(int from, int to) {
    std::vector<std::string> names;
    for (int number = from; number <= to; ++number)
        names.push_back("COM" + std::to_string(number));
    return names;
}

class TakenPortNamesTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the folder exists before the database file is
    // placed in it. The port folder is made only in the body, after m_names is built.
    TakenPortNamesTest()
        : m_database(m_folder.Path() / "registry.db"), m_store(m_database),
          m_names(m_store, PortDirectory()) {
        std::filesystem::create_directory(PortDirectory());
    }

    std::filesystem::path PortDirectory() const { return m_folder.Path() / "ports"; }

    void StorePort(const std::string& name) {
        CVSPDataBasic port;
        port.PortName = name;
        m_store.SavePort(port);
    }
    // The link is made whether or not its target exists, which the dangling-link cases rely on.
    void Link(const std::string& name, const std::string& target) {
        std::filesystem::create_symlink(target, PortDirectory() / name);
    }

    TemporaryDirectory m_folder;
    CRegistryDatabase m_database;
    CRegistryStore m_store;
    CTakenPortNames m_names;
};

} // namespace

TEST(FreeNameTable, LowestFreeNameSkipsSystemAndStoredPortsComparedExactly) {
    // Stored COM3 and COM5 take their numbers but com4 does not, so 4 is the lowest. TakeLowest
    // marks 4 taken and 6 follows, and Blank takes 7, so 8 is next.
    CFreeNameTable table({"COM1", "COM2"}, {"COM3", "COM5", "com4"});
    EXPECT_EQ(table.LowestFreeNumber(), 4);
    EXPECT_EQ(table.TakeLowest(), "COM4");
    EXPECT_EQ(table.TakeLowest(), "COM6");
    table.Blank("COM7");
    EXPECT_EQ(table.LowestFreeName(), "COM8");
}

TEST(FreeNameTable, GivesCom256WhenTheFirst255AreTakenAndNothingWhenAllAre) {
    // With COM1 to COM255 taken, the table still gives COM256. Once all 256 are taken, the number
    // is 0 and both names are empty.
    CFreeNameTable last({}, Names(1, 255));
    EXPECT_EQ(last.LowestFreeNumber(), 256);
    EXPECT_EQ(last.LowestFreeName(), "COM256");

    CFreeNameTable none(Names(1, 200), Names(201, 256));
    EXPECT_EQ(none.LowestFreeNumber(), 0);
    EXPECT_EQ(none.LowestFreeName(), "");
    EXPECT_EQ(none.TakeLowest(), "");
}

TEST_F(TakenPortNamesTest, PortBoxLeavesOutStoredPortsIgnoringCaseAndNeverOffersCom256) {
    StorePort("COM3");
    StorePort("COM5");
    // A name written by hand may differ in case from its key.
    m_database.WriteString(std::string(CRegistryStore::RootKey) + "\\COM5", "PortName", "com5");
    const std::vector<std::string> box = m_names.PortBoxNames(false);
    ASSERT_GE(box.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(box.begin(), box.begin() + 5),
              (std::vector<std::string>{"COM1", "COM2", "COM4", "COM6", "COM7"}));
    // 253 is the 255 names less COM3 and COM5. COM256 never appears in the box, even though the
    // table can give it.
    EXPECT_EQ(box.back(), "COM255");
    EXPECT_EQ(box.size(), 253u);
    // The lowest-free search compares exactly: "com5" does not take COM5.
    EXPECT_EQ(m_names.FreeNameTable().TakeLowest(), "COM1");
}

TEST_F(TakenPortNamesTest, LinkedPhysicalPortsAreSystemPortsOffersOnlyWithUsePhysicalPort) {
    Link("COM1", SerialDevice);
    Link("COM2", SerialDevice);
    // Without a usable /dev/ttyS0, neither link counts as a serial port, so the rest of the test
    // cannot be checked.
    if (m_names.SystemSerialPorts().empty())
        GTEST_SKIP() << SerialDevice << " is missing or cannot be opened as a serial device here";
    StorePort("COM3");
    StorePort("COM5");
    // Neither a pseudo-terminal, a dangling link nor a plain file is a system serial port.
    std::unique_ptr<PseudoTerminal> pty = PseudoTerminal::Open();
    ASSERT_TRUE(pty);
    Link("COM6", pty->SlavePath());
    Link("COM7", (m_folder.Path() / "gone").string());
    std::ofstream(PortDirectory() / "COM8") << "not a device";

    EXPECT_EQ(m_names.SystemSerialPorts(), (std::vector<std::string>{"COM1", "COM2"}));
    const std::vector<std::string> box = m_names.PortBoxNames(false);
    // COM1 and COM2 are left out unless physical ports are asked for. The pty, the dangling link
    // and the plain file are offered like free names.
    EXPECT_EQ(std::vector<std::string>(box.begin(), box.begin() + 4),
              (std::vector<std::string>{"COM4", "COM6", "COM7", "COM8"}));
    const std::vector<std::string> withPhysical = m_names.PortBoxNames(true);
    EXPECT_EQ(std::vector<std::string>(withPhysical.begin(), withPhysical.begin() + 4),
              (std::vector<std::string>{"COM1", "COM2", "COM4", "COM6"}));
    // System ports still take their numbers in the table, so after COM1, COM2 and stored COM3 the
    // lowest free number is 4.
    EXPECT_EQ(m_names.FreeNameTable().LowestFreeNumber(), 4);
}

TEST_F(TakenPortNamesTest, DeviceCountCountsEveryComEntryWithSomethingAfterCom) {
    for (const char* name : {"COM1", "COM10", "COM256", "COM", "XCOM2", "com3"})
        std::ofstream(PortDirectory() / name) << "";
    Link("COM11", (m_folder.Path() / "gone").string());
    // COM1, COM10, COM256 and the dangling COM11 are counted. COM, XCOM2 and the lowercase com3
    // are not.
    EXPECT_EQ(m_names.CountComDevices(), 4);

    CTakenPortNames missing(m_store, m_folder.Path() / "no-such-folder");
    // -1 tells a folder that cannot be read apart from an empty one.
    EXPECT_EQ(missing.CountComDevices(), -1);
}
