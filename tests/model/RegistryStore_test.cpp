// SPDX-License-Identifier: GPL-3.0-or-later
#include "../platform/SqliteShell.h"
#include "CRegistryStore.h"
#include "TemporaryDirectory.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Port keys are these roots plus "\\" and the port name, with the backslash as the path separator.
const std::string ROOT = CRegistryStore::RootKey;
const std::string OLDER = CRegistryStore::OlderRootKey;

// Members are initialized in declaration order, and each one uses the one before it: the directory
// holds the file, the database opens the file, and the store works on the database.
class RegistryStoreTest : public ::testing::Test {
protected:
    TemporaryDirectory directory;
    std::filesystem::path file = directory.Path() / "registry.db";
    CRegistryDatabase database{file};
    CRegistryStore store{database};

    // The values of a key as "name|type|storage type|data", in enumeration order, read with SQL.
    std::vector<std::string> StoredValues(const std::string& path) {
        // Each path part nests one more subquery. For "A\\B" the result is the id of the key named
        // B whose parent is the key named A, and A's parent IS NULL.
        std::string keyQuery;
        std::string parentTest = "IS NULL";
        std::istringstream parts(path);
        for (std::string part; std::getline(parts, part, '\\');) {
            keyQuery = "(SELECT id FROM reg_key WHERE parent " + parentTest + " AND name = '" + part + "')";
            parentTest = "= " + keyQuery;
        }
        // The check reads the file through SqliteShell rather than through the store's classes, so
        // it sees exactly what was written to the database.
        SqliteShell shell(file);
        // Ordering by seq gives the values in the order they were written.
        return shell.Rows("SELECT name, type, typeof(data), data FROM reg_value WHERE key = " + keyQuery +
                          " ORDER BY seq");
    }
};

TEST_F(RegistryStoreTest, SaveWritesEveryValueInOrderWithItsType) {
    CVSPDataBasic record;
    record.VspId = 8003;
    record.PortName = "COM3";
    record.PortComments = "line printer";
    record.AutoStart = true;
    record.SSLUse = true;
    record.KeepAlive = false;
    record.TelComUse = false;
    record.LogData = true;
    record.LogSystem = true;
    record.Sync = true;
    record.Bypass = true;
    record.BypassPortName = "COM4";
    record.StrictBaudrate = true;
    record.VspMode = PortMode::TcpServer;
    record.TcpServerType = ServerFamily::IPv6;
    record.PeerName = "gateway.example";
    // inet_addr gives network byte order. The stored PeerIp_DWORD 3232235530 is the host-order
    // value 192×2^24 + 168×2^16 + 10, and PeerIp_STR holds the dotted text.
    record.PeerIp = inet_addr("192.168.0.10");
    record.PeerPort = 4001;
    record.LocalPort = 5001;
    record.FarEndDataBits = 7;
    record.FarEndParity = 3;
    record.LocalAddr = "::1";
    record.TlsTrust = "system";
    store.SavePort(record);

    // Strings are stored with type 1 and integers with type 4, and booleans become 0 or 1.
    // TcpServer and IPv6 are both written as 1. IpOrName and an empty TlsServerName are written
    // even though the record never set them.
    EXPECT_EQ(StoredValues(ROOT + "\\COM3"), (std::vector<std::string>{
                                                 "VspId|4|integer|8003",
                                                 "PortName|1|text|COM3",
                                                 "PortComments|1|text|line printer",
                                                 "AutoStart|4|integer|1",
                                                 "SSLUse|4|integer|1",
                                                 "KeepAlive|4|integer|0",
                                                 "TelComUse|4|integer|0",
                                                 "LogData|4|integer|1",
                                                 "LogSystem|4|integer|1",
                                                 "Sync|4|integer|1",
                                                 "Bypass|4|integer|1",
                                                 "BypassPortName|1|text|COM4",
                                                 "StrictBaudrate|4|integer|1",
                                                 "VspMode|4|integer|1",
                                                 "TcpServerType|4|integer|1",
                                                 "PeerIp_STR|1|text|192.168.0.10",
                                                 "PeerIp_DWORD|4|integer|3232235530",
                                                 "PeerPort|4|integer|4001",
                                                 "LocalPort|4|integer|5001",
                                                 "IpOrName|4|integer|0",
                                                 "PeerName|1|text|gateway.example",
                                                 "FarEndDataBits|4|integer|7",
                                                 "FarEndParity|4|integer|3",
                                                 "LocalAddr|1|text|::1",
                                                 "TlsTrust|1|text|system",
                                                 "TlsServerName|1|text|",
                                             }));

    CVSPDataBasic loaded;
    store.ReadPort("COM3", loaded);
    EXPECT_EQ(loaded.VspId, -1); // a loaded port gets a fresh id from the table
    EXPECT_EQ(loaded.PortComments, "line printer");
    EXPECT_FALSE(loaded.KeepAlive);
    EXPECT_EQ(loaded.BypassPortName, "COM4");
    EXPECT_EQ(loaded.VspMode, PortMode::TcpServer);
    EXPECT_EQ(loaded.PeerIp, record.PeerIp);
    EXPECT_EQ(loaded.PeerName, "gateway.example");
    EXPECT_EQ(loaded.LocalPort, 5001);
    // Stored as it is, a far-end format without RFC 2217 (as earlier versions kept it) reads as the
    // converter's own, which is what such a port always sent.
    EXPECT_EQ(loaded.FarEndDataBits, 0);
    EXPECT_EQ(loaded.FarEndParity, 0);
    EXPECT_EQ(loaded.LocalAddr, "::1");
    // With SSLUse off and TelComUse on, the same saved 7 and 3 now read back instead of 0.
    record.SSLUse = false;
    record.TelComUse = true;
    store.SavePort(record);
    store.ReadPort("COM3", loaded);
    EXPECT_EQ(loaded.FarEndDataBits, 7);
    EXPECT_EQ(loaded.FarEndParity, 3);
}

// The key holds only PortName, so ReadPort supplies a default for every other field. The caller's
// VspId of 8001 survives, unlike the fresh-id case in the test above.
TEST_F(RegistryStoreTest, KeyWithOnlyPortNameLoadsTheLoadDefaults) {
    ASSERT_TRUE(database.WriteString(ROOT + "\\COM9", "PortName", "COM9"));
    CVSPDataBasic record;
    record.VspId = 8001;
    store.ReadPort("COM9", record);

    EXPECT_EQ(record.VspId, 8001);
    EXPECT_EQ(record.PortName, "COM9");
    EXPECT_EQ(record.PortComments, "");
    // AutoStart and KeepAlive default to on; every other flag and enumeration defaults to 0.
    EXPECT_EQ(record.AutoStart, 1);
    EXPECT_TRUE(record.KeepAlive); // stores of earlier versions always held 1
    for (long field :
         {long(record.SSLUse), long(record.TelComUse), long(record.LogData), long(record.LogSystem),
          long(record.Sync), long(record.Bypass), long(record.StrictBaudrate), long(record.VspMode),
          long(record.TcpServerType), long(record.FarEndDataBits), long(record.FarEndParity)})
        EXPECT_EQ(field, 0);
    EXPECT_EQ(record.BypassPortName, "");
    EXPECT_EQ(record.LocalAddr, "") << "every address, as before the setting existed";
    EXPECT_EQ(record.PeerName, "");
    EXPECT_EQ(record.PeerIp, 0u);
    // Both peer and local port default to 1470.
    EXPECT_EQ(record.PeerPort, 1470);
    EXPECT_EQ(record.LocalPort, 1470);

    store.SavePort(record);
    EXPECT_EQ(database.ReadDword(ROOT + "\\COM9", "KeepAlive", 0), 1u);
    EXPECT_EQ(database.ReadString(ROOT + "\\COM9", "PeerIp_STR", ""), "0.0.0.0");
}

// PeerIp_DWORD is kept in host order, while the record holds network order as inet_addr gives it.
// ReadPort and SavePort therefore swap the bytes both ways, and a read followed by a save returns
// the same DWORD.
TEST_F(RegistryStoreTest, PeerAddressByteOrderBothWays) {
    const uint32_t hostOrder = 0x0A000005; // 10.0.0.5
    ASSERT_TRUE(database.WriteValues(ROOT + "\\COM5", {CRegistryValue::String("PortName", "COM5"),
                                                       CRegistryValue::Dword("PeerIp_DWORD", hostOrder)}));
    CVSPDataBasic record;
    store.ReadPort("COM5", record);
    EXPECT_EQ(record.PeerIp, inet_addr("10.0.0.5"));

    store.SavePort(record);
    EXPECT_EQ(database.ReadDword(ROOT + "\\COM5", "PeerIp_DWORD", 0), hostOrder);
    EXPECT_EQ(database.ReadString(ROOT + "\\COM5", "PeerIp_STR", ""), "10.0.0.5");
}

// The dotted PeerIp_STR becomes PeerName only when PeerName is missing (COM1) or empty (COM2). A
// non-empty PeerName (COM3) is kept as it is.
TEST_F(RegistryStoreTest, PeerAddressTextStandsInOnlyForAnEmptyPeerName) {
    struct Case {
        const char* key;
        std::optional<std::string> peerName;
        std::string expected;
    };
    const Case cases[] = {
        {"COM1", std::nullopt, "10.0.0.5"},
        {"COM2", "", "10.0.0.5"},
        {"COM3", "host.example", "host.example"},
    };
    for (const Case& c : cases) {
        // These keys have no PortName value, yet ReadPort still loads them by key name.
        std::vector<CRegistryValue> values{CRegistryValue::String("PeerIp_STR", "10.0.0.5")};
        if (c.peerName)
            values.push_back(CRegistryValue::String("PeerName", *c.peerName));
        ASSERT_TRUE(database.WriteValues(ROOT + "\\" + c.key, values));
        CVSPDataBasic record;
        store.ReadPort(c.key, record);
        EXPECT_EQ(record.PeerName, c.expected) << c.key;
    }
}

// Only names starting with upper-case "COM" count as ports: COM3 and COMX do, while CONFIG, CONF,
// CO, com5 and MyPort do not.
TEST_F(RegistryStoreTest, OnlyKeysBeginningWithUpperCaseComArePorts) {
    for (const char* name : {"COM3", "CONFIG", "MyPort", "COMX", "com5", "CONF", "CO"})
        ASSERT_TRUE(database.CreateKey(ROOT + "\\" + name));
    EXPECT_EQ(store.CountPortKeys(), 2);
    EXPECT_EQ(store.PortKeyNames(), (std::vector<std::string>{"COM3", "COMX"}));
}

// Counting ports on a missing root creates nothing, since RootExists is still false afterwards.
// ReadOption, however, creates ROOT\\CONF even though it returns the default.
TEST_F(RegistryStoreTest, MissingRootHasNoPortsAndOptionsCreateIt) {
    EXPECT_FALSE(store.RootExists());
    EXPECT_EQ(store.CountPortKeys(), 0);
    EXPECT_FALSE(store.RootExists());

    EXPECT_EQ(store.ReadOption("TRAY", 0xFFFFFFFF), 0xFFFFFFFF);
    EXPECT_TRUE(database.KeyExists(ROOT + "\\CONF"));
    // The option written as TRAY is read back as tray, so option names match ignoring case. CONF
    // does not count as a port key.
    store.WriteOption("TRAY", 1);
    EXPECT_EQ(store.ReadOption("tray", 0xFFFFFFFF), 1u);
    EXPECT_EQ(store.CountPortKeys(), 0);
}

TEST_F(RegistryStoreTest, DeleteRemovesOnlyThatPortAndNeverTheRoot) {
    CVSPDataBasic record;
    record.PortName = "COM3";
    store.SavePort(record);
    record.PortName = "COM4";
    store.SavePort(record);

    // DeletePortKey matches the name ignoring case, so "com3" removes COM3.
    store.DeletePortKey("com3");
    EXPECT_EQ(store.PortKeyNames(), std::vector<std::string>{"COM4"});
    // Unknown and empty names delete nothing. Saving a record with an empty name also writes no
    // values onto the root key itself.
    store.DeletePortKey("COM77");
    store.DeletePortKey("");
    record.PortName = "";
    store.SavePort(record);
    EXPECT_TRUE(database.ReadKey(ROOT).All().empty());
    // Deleting the last port leaves the root key in place.
    store.DeletePortKey("COM4");
    EXPECT_TRUE(store.RootExists());
    EXPECT_EQ(store.CountPortKeys(), 0);
}

// Migration copies only port keys from the older root, and within them only string and DWORD
// values. The type-3 blob is dropped, COM4 (blob only) yields no key, and CONF and Other are not
// copied.
TEST_F(RegistryStoreTest, MigrationCopiesStringsAndDwordsOfOlderPortKeysOnly) {
    ASSERT_TRUE(database.WriteValues(OLDER + "\\COM3", {CRegistryValue::String("PortName", "COM3"),
                                                        CRegistryValue{"Blob", 3, {1, 2, 3}},
                                                        CRegistryValue::Dword("PeerPort", 4001),
                                                        CRegistryValue::String("PeerName", "10.1.1.1")}));
    ASSERT_TRUE(database.WriteValues(OLDER + "\\COM4", {CRegistryValue{"OnlyBlob", 3, {9}}}));
    ASSERT_TRUE(database.WriteDword(OLDER + "\\CONF", "TRAY", 0));
    ASSERT_TRUE(database.WriteString(OLDER + "\\Other", "PortName", "Other"));
    // This snapshot is compared after migration to show the older store is left unchanged.
    const std::vector<std::string> olderBefore = StoredValues(OLDER + "\\COM3");

    EXPECT_FALSE(store.RootExists());
    EXPECT_TRUE(store.OlderStoreExists());
    store.MigrateOlderStore();

    EXPECT_EQ(store.PortKeyNames(), std::vector<std::string>{"COM3"});
    EXPECT_EQ(StoredValues(ROOT + "\\COM3"),
              (std::vector<std::string>{"PortName|1|text|COM3", "PeerPort|4|integer|4001",
                                        "PeerName|1|text|10.1.1.1"}));
    EXPECT_FALSE(database.KeyExists(ROOT + "\\CONF"));
    EXPECT_FALSE(database.KeyExists(ROOT + "\\Other"));
    EXPECT_EQ(StoredValues(OLDER + "\\COM3"), olderBefore);
    EXPECT_TRUE(database.KeyExists(OLDER + "\\COM4"));

    CVSPDataBasic record;
    store.ReadPort("COM3", record);
    EXPECT_EQ(record.PeerPort, 4001);
    EXPECT_EQ(record.PeerName, "10.1.1.1");
}

} // namespace

namespace {

std::unique_ptr<CVSPDataBasic> Named(const std::string& name) {
    auto port = std::make_unique<CVSPDataBasic>();
    port->PortName = name;
    return port;
}

} // namespace

// StoredPortNames follows changes made by other connections as well as the store's own saves, in
// the order they were stored.
TEST_F(RegistryStoreTest, StoredNamesKeptInMemoryFollowEveryChangeOfTheStore) {
    ASSERT_TRUE(store.SavePort(*Named("COM1")));
    EXPECT_EQ(store.StoredPortNames(), std::vector<std::string>{"COM1"});
    // A change by another connection and one of our own are seen.
    {
        SqliteShell other(file);
        // Only the stored PortName value changes, while the key stays COM1. The next read
        // reporting COM9 shows the names come from the values, not from the key names.
        ASSERT_TRUE(other.Execute("UPDATE reg_value SET data = 'COM9' WHERE name = 'PortName'"));
    }
    EXPECT_EQ(store.StoredPortNames(), std::vector<std::string>{"COM9"});
    ASSERT_TRUE(store.SavePort(*Named("COM2")));
    EXPECT_EQ(store.StoredPortNames(), (std::vector<std::string>{"COM9", "COM2"}));
}

TEST_F(RegistryStoreTest, PortsAreReplacedInOneTransactionOrNotAtAll) {
    ASSERT_TRUE(store.SavePort(*Named("COM1")));
    ASSERT_TRUE(store.SavePort(*Named("COM2")));
    const auto fresh = Named("COM5");
    const auto unkept = Named("ABC");
    // One of the two new records is named "ABC", which does not begin with COM, so the whole
    // replacement fails. COM1 and COM2 are both still there afterwards, as if nothing had run.
    EXPECT_FALSE(store.ReplacePorts({"COM1", "COM2"}, {fresh.get(), unkept.get()}));
    EXPECT_EQ(store.PortKeyNames(), (std::vector<std::string>{"COM1", "COM2"}));
    // The valid replacement removes both old keys and leaves only COM5.
    EXPECT_TRUE(store.ReplacePorts({"COM1", "COM2"}, {fresh.get()}));
    EXPECT_EQ(store.PortKeyNames(), std::vector<std::string>{"COM5"});
}
