// SPDX-License-Identifier: GPL-3.0-or-later
#include "CRegistryDatabase.h"
#include "SqliteShell.h"
#include "TemporaryDirectory.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

namespace {

// A key four levels deep, written with backslash separators; the tests also spell it in other
// letter cases to show that matching ignores case.
constexpr const char* KEY = "software\\Maker\\Program\\COM3";

// Collects the value names in the order ReadKey's All() yields them, so a test can check the
// names, how many there are, their stored spelling and their order with one comparison.
std::vector<std::string> ValueNames(CRegistryDatabase& database, const std::string& path) {
    std::vector<std::string> names;
    const CRegistryKeyValues values = database.ReadKey(path);
    for (const CRegistryValue& value : values.All())
        names.push_back(value.name);
    return names;
}

// Binary mode keeps the bytes exactly as stored, and the default-constructed iterator reads to end
// of file; a missing file gives an empty string.
std::string FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own fresh directory, and `directory` is declared before `file` so that Path()
// is valid when `file` is initialised; the database file itself is not made here.
class RegistryDatabaseTest : public ::testing::Test {
protected:
    TemporaryDirectory directory;
    std::filesystem::path file = directory.Path() / "registry.db";
};

// Creating a value also creates every missing parent key, and paths and value names match in any
// letter case while keeping the spelling first written.
TEST_F(RegistryDatabaseTest, WriteCreatesParentsAndNamesIgnoreCase) {
    CRegistryDatabase database(file);
    ASSERT_TRUE(database.IsUsable()) << database.OpenError();
    EXPECT_FALSE(database.KeyExists("software\\Maker"));

    ASSERT_TRUE(database.WriteDword(KEY, "PeerPort", 1470));
    EXPECT_TRUE(database.KeyExists("SOFTWARE\\maker"));
    EXPECT_EQ(database.ReadDword("Software\\MAKER\\program\\com3", "peerport", 0), 1470u);

    // Writing under another spelling reaches the same key and value.
    ASSERT_TRUE(database.WriteDword("SOFTWARE\\MAKER\\PROGRAM\\COM3", "PEERPORT", 2000));
    // The second write reached the existing key and value, so there is still one subkey and one
    // value, both spelled as first written.
    EXPECT_EQ(database.SubkeyNames("software\\Maker\\Program"), std::vector<std::string>{"COM3"});
    EXPECT_EQ(ValueNames(database, KEY), std::vector<std::string>{"PeerPort"});
    EXPECT_EQ(database.ReadDword(KEY, "PeerPort", 0), 2000u);
}

TEST_F(RegistryDatabaseTest, SubkeysInCaseInsensitiveOrderValuesInCreationOrder) {
    CRegistryDatabase database(file);
    for (const char* name : {"com10", "COM2", "Conf", "COM1", "abc"})
        ASSERT_TRUE(database.CreateKey(std::string("root\\") + name));
    // Subkey names are compared letter by letter, ignoring case, not as numbers: "com1" is a
    // prefix of "com10", so it comes first; '1' < '2' puts "com10" before "COM2"; and 'm' < 'n'
    // puts "COM2" before "Conf".
    EXPECT_EQ(database.SubkeyNames("root"),
              (std::vector<std::string>{"abc", "COM1", "com10", "COM2", "Conf"}));

    ASSERT_TRUE(database.WriteString(KEY, "Zeta", "z"));
    ASSERT_TRUE(database.WriteDword(KEY, "Alpha", 1));
    ASSERT_TRUE(database.WriteString(KEY, "Mid", "m"));
    // "zeta" matches the existing "Zeta" value, so it is replaced in place rather than added at
    // the end.
    ASSERT_TRUE(database.WriteDword(KEY, "zeta", 5)); // overwriting keeps the place and the spelling
    EXPECT_EQ(ValueNames(database, KEY), (std::vector<std::string>{"Zeta", "Alpha", "Mid"}));
    EXPECT_EQ(database.ReadKey(KEY).Dword("ZETA", 0), 5u) << "one key read at once finds names in any case";
    // String() on a DWORD value gives the default and does not turn the number into text.
    EXPECT_EQ(database.ReadKey(KEY).String("alpha", "not a string"), "not a string");
    // A missing key reads as empty rather than failing.
    EXPECT_TRUE(database.SubkeyNames("missing").empty());
    EXPECT_TRUE(database.ReadKey("missing").All().empty());
}

TEST_F(RegistryDatabaseTest, TypesAreKeptApartAndBadDwordsReadAsDefault) {
    {
        // This connection is closed at the end of the inner scope, and the reads below go through
        // a new one opened after the shell's inserts.
        CRegistryDatabase database(file);
        ASSERT_TRUE(database.WriteString(KEY, "Text", "5"));
        ASSERT_TRUE(database.WriteDword(KEY, "Number", 4294967295u));
        // Type 3 is passed as a plain number, with bytes 0x00 and 0xFF, to show that raw bytes
        // come back unchanged.
        ASSERT_TRUE(database.WriteValues(KEY, {CRegistryValue{"Binary", 3, {0x00, 0xFF, 0x10}}}));
    }
    // Each insert copies the key of the "Text" row, so all four rows sit under KEY as type 4 but
    // hold data a DWORD read cannot use: a negative number, 4294967296 (one past the largest
    // uint32), text and a real.
    SqliteShell shell(file);
    // Values a user may have put in with the sqlite3 shell.
    ASSERT_TRUE(
        shell.Execute("INSERT INTO reg_value SELECT key, 'Negative', 4, -1, 10 FROM reg_value "
                      "WHERE name = 'Text'; "
                      "INSERT INTO reg_value SELECT key, 'TooLarge', 4, 4294967296, 11 FROM reg_value "
                      "WHERE name = 'Text'; "
                      "INSERT INTO reg_value SELECT key, 'Word', 4, 'abc', 12 FROM reg_value "
                      "WHERE name = 'Text'; "
                      "INSERT INTO reg_value SELECT key, 'Real', 4, 1.5, 13 FROM reg_value "
                      "WHERE name = 'Text'"));
    CRegistryDatabase database(file);

    struct Case {
        const char* name;
        uint32_t dword;
        std::string text;
    };
    // ReadDword gives the stored number only for an integer value of type 4 within 0..4294967295,
    // and ReadString only for a text value; so "5" stored as text still reads as DWORD 77.
    const Case cases[] = {
        {"Text", 77, "5"},           {"Number", 4294967295u, "default"}, {"Binary", 77, "default"},
        {"Negative", 77, "default"}, {"TooLarge", 77, "default"},        {"Word", 77, "default"},
        {"Real", 77, "default"},     {"Missing", 77, "default"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(database.ReadDword(KEY, c.name, 77), c.dword) << c.name;
        EXPECT_EQ(database.ReadString(KEY, c.name, "default"), c.text) << c.name;
    }
    std::optional<CRegistryValue> binary = database.ReadValue(KEY, "Binary");
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->type, 3u);
    EXPECT_EQ(binary->data, (std::vector<unsigned char>{0x00, 0xFF, 0x10}));
    // Ordering by seq lists the rows in write order, showing that each type is stored in its own
    // SQLite storage class.
    EXPECT_EQ(
        shell.Rows("SELECT type, typeof(data) FROM reg_value WHERE name IN ('Text', 'Number', 'Binary') "
                   "ORDER BY seq"),
        (std::vector<std::string>{"1|text", "4|integer", "3|blob"}));
}

// The trigger makes the third insert fail, so WriteValues must undo the first two rows and the new
// key COM4 that it made for them.
TEST_F(RegistryDatabaseTest, SeveralValuesAreWrittenAllOrNone) {
    CRegistryDatabase database(file);
    ASSERT_TRUE(database.WriteDword(KEY, "Existing", 1));
    SqliteShell shell(file);
    ASSERT_TRUE(shell.Execute("CREATE TRIGGER refuse BEFORE INSERT ON reg_value WHEN NEW.name = 'Refused' "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    EXPECT_FALSE(
        database.WriteValues("software\\Maker\\Program\\COM4",
                             {CRegistryValue::Dword("First", 1), CRegistryValue::String("Second", "x"),
                              CRegistryValue::Dword("Refused", 3)}));
    EXPECT_FALSE(database.KeyExists("software\\Maker\\Program\\COM4"));
    // Only the "Existing" row is left.
    EXPECT_EQ(shell.Rows("SELECT count(*) FROM reg_value"), std::vector<std::string>{"1"});
    EXPECT_TRUE(database.WriteDword(KEY, "After", 2)); // no transaction was left open
}

TEST_F(RegistryDatabaseTest, DeleteKeyOnlyWithoutSubkeys) {
    CRegistryDatabase database(file);
    ASSERT_TRUE(database.WriteDword(KEY, "Value", 1));
    // "Program" still has the subkey COM3, so the delete is refused and nothing is removed.
    EXPECT_FALSE(database.DeleteKey("software\\Maker\\Program"));
    EXPECT_TRUE(database.KeyExists(KEY));

    // A leaf key is deleted under any spelling, together with its values, as the row count of 0
    // below shows.
    EXPECT_TRUE(database.DeleteKey("SOFTWARE\\Maker\\Program\\com3"));
    EXPECT_FALSE(database.KeyExists(KEY));
    EXPECT_TRUE(database.KeyExists("software\\Maker\\Program"));
    EXPECT_TRUE(database.DeleteKey(KEY)); // a missing key is not an error
    SqliteShell shell(file);
    EXPECT_EQ(shell.Rows("SELECT count(*) FROM reg_value"), std::vector<std::string>{"0"});
}

// Two objects open the same file; a write by one is read by the other.
TEST_F(RegistryDatabaseTest, RunsInWalModeAndSharesTheFileWithAnotherConnection) {
    CRegistryDatabase first(file);
    CRegistryDatabase second(file);
    ASSERT_TRUE(first.WriteString(KEY, "PortName", "COM3"));
    EXPECT_EQ(second.ReadString(KEY, "PortName", ""), "COM3");
    SqliteShell shell(file);
    // The journal mode is stored in the file, so a separate connection also reports "wal".
    EXPECT_EQ(shell.Rows("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

// A file that is not a database is reported by its path, every read gives the empty or default
// answer, and writes fail.
TEST_F(RegistryDatabaseTest, GarbageFileIsNamedLeftAloneAndReadsEmpty) {
    const std::string garbage = "this is not a database, just some words and bytes \x01\x02\xFF";
    std::ofstream(file, std::ios::binary) << garbage;

    CRegistryDatabase database(file);
    EXPECT_FALSE(database.IsUsable());
    EXPECT_NE(database.OpenError().find(file.string()), std::string::npos) << database.OpenError();
    EXPECT_FALSE(database.KeyExists(KEY));
    EXPECT_EQ(database.ReadDword(KEY, "PeerPort", 1470), 1470u);
    EXPECT_FALSE(database.WriteDword(KEY, "PeerPort", 1));
    EXPECT_FALSE(database.CreateKey(KEY));
    EXPECT_TRUE(database.SubkeyNames("software").empty());

    // The file keeps its bytes, and the directory holds only this one entry, so no side file was
    // created.
    EXPECT_EQ(FileBytes(file), garbage);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.Path()), {}), 1);
}

TEST_F(RegistryDatabaseTest, TheFileIsOpenToNobodyElseButKeepsItsOwnersBits) {
    // A umask of 0 makes the file's first mode independent of the test process's umask; the old
    // umask is restored right away.
    const mode_t umask = ::umask(0);
    { CRegistryDatabase database(file); }
    ::umask(umask);
    struct Case {
        mode_t before, after;
    };
    // Opening an existing file clears the group and other bits and keeps the owner's bits: 0644
    // and 0666 become 0600, and a read-only 0444 becomes 0400, not 0600.
    for (const Case c : {Case{0600, 0600}, Case{0644, 0600}, Case{0666, 0600}, Case{0444, 0400}}) {
        ::chmod(file.c_str(), c.before);
        CRegistryDatabase database(file);
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        // Masking with 07777 also checks the setuid, setgid and sticky bits; std::oct prints the
        // starting mode in octal on failure.
        EXPECT_EQ(status.st_mode & 07777, c.after) << std::oct << c.before;
    }
}

TEST_F(RegistryDatabaseTest, WritesTogetherAreAllOrNone) {
    CRegistryDatabase database(file);
    ASSERT_TRUE(database.WriteDword(KEY, "Kept", 1));
    // The trailing false makes the callback fail after both writes have succeeded, so
    // WriteTogether must roll back the delete and the new key alike.
    EXPECT_FALSE(database.WriteTogether([&] {
        return database.DeleteKey(KEY) && database.WriteDword("software\\Maker\\Program\\COM4", "New", 2) &&
               false;
    }));
    EXPECT_EQ(database.ReadDword(KEY, "Kept", 0), 1u);
    EXPECT_FALSE(database.KeyExists("software\\Maker\\Program\\COM4"));

    EXPECT_TRUE(database.WriteTogether([&] {
        return database.DeleteKey(KEY) && database.WriteDword("software\\Maker\\Program\\COM4", "New", 2);
    }));
    EXPECT_FALSE(database.KeyExists(KEY));
    EXPECT_EQ(database.ReadDword("software\\Maker\\Program\\COM4", "New", 0), 2u);
}

// A path inside a missing folder is reported by name, and neither the folder nor the file is
// created.
TEST_F(RegistryDatabaseTest, UnreachableFileIsNamed) {
    std::filesystem::path unreachable = directory.Path() / "missing-folder" / "registry.db";
    CRegistryDatabase database(unreachable);
    EXPECT_FALSE(database.IsUsable());
    EXPECT_NE(database.OpenError().find(unreachable.string()), std::string::npos) << database.OpenError();
    EXPECT_FALSE(std::filesystem::exists(unreachable));
}

} // namespace
