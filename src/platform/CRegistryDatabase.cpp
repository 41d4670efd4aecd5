// SPDX-License-Identifier: GPL-3.0-or-later
#include "CRegistryDatabase.h"

#include "LittleEndian.h"

#include <algorithm>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long an open or a statement waits on another connection's lock before SQLite reports busy;
// the constructor opens with it, and Open sets every connection back to it once open, even one
// that RetryOpen opened with no wait.
constexpr int BusyTimeoutMs = 5000;
// The largest 32-bit unsigned value; ValueFromRow turns a stored integer back into four bytes only
// within 0..DwordMax, so a negative or larger integer keeps its raw column bytes.
constexpr int64_t DwordMax = 4294967295;

// As SQLite's NOCASE collation compares names: only ASCII letters fold.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Only 'A'..'Z' map to lower case; every other byte, including those of UTF-8 letters,
    // compares as it is.
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Lengths are compared first, so std::equal never reads past b: "Baud" matches "bAUD" but not
    // "Bauds".
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&fold](char x, char y) { return fold(x) == fold(y); });
}

// The primary result code of an extended one is its low byte.
int PrimaryResultCode(int extendedCode) {
    // An extended busy code such as SQLITE_BUSY_SNAPSHOT masks back to SQLITE_BUSY, so Open's lock
    // test catches every variant.
    return extendedCode & 0xFF;
}

// Keys form a tree through parent, which is NULL for a top-level key, with names unique per parent
// ignoring ASCII case; each value belongs to one key, and seq keeps the order values were first
// stored. The cascades act only because Open turns foreign_keys on.
const char* const Schema = R"sql(
CREATE TABLE IF NOT EXISTS reg_key (id INTEGER PRIMARY KEY,
    parent INTEGER REFERENCES reg_key(id) ON DELETE CASCADE,
    name TEXT NOT NULL COLLATE NOCASE, UNIQUE (parent, name));
CREATE TABLE IF NOT EXISTS reg_value (key INTEGER NOT NULL REFERENCES reg_key(id) ON DELETE CASCADE,
    name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB,
    seq INTEGER NOT NULL, PRIMARY KEY (key, name));
)sql";

// One use of a prepared statement: reset and unbound again when it goes out of scope.
class CStatement {
public:
    // The statement belongs to CRegistryDatabase's cache: this wrapper resets it but never
    // finalizes it, so the same prepared statement serves the next call.
    explicit CStatement(sqlite3_stmt* statement) : m_statement(statement) {}
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;
    // Reset and cleared here, so the next use of the cached statement starts from its first row
    // with no parameter left from this use.
    ~CStatement() {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }

    sqlite3_stmt* Get() const { return m_statement; }

    // An absent key binds NULL, which the queries' "parent IS ?1" matches for top-level keys; "="
    // would never match NULL.
    void BindKey(int index, std::optional<int64_t> key) {
        if (key)
            sqlite3_bind_int64(m_statement, index, *key);
        else
            sqlite3_bind_null(m_statement, index);
    }
    void BindInt(int index, int64_t value) { sqlite3_bind_int64(m_statement, index, value); }
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the bind; the
    // explicit size keeps embedded NUL bytes.
    void BindText(int index, const std::string& text) {
        sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return m_statement ? sqlite3_step(m_statement) : SQLITE_ERROR; }

    int64_t ColumnInt(int column) const { return sqlite3_column_int64(m_statement, column); }
    // The length comes from sqlite3_column_bytes, so embedded NULs survive; a NULL column gives an
    // empty string.
    std::string ColumnText(int column) const {
        const unsigned char* text = sqlite3_column_text(m_statement, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  sqlite3_column_bytes(m_statement, column))
                    : std::string();
    }
    // SQLite returns a null pointer for a NULL column and for a zero-length blob, so both give an
    // empty vector.
    std::vector<unsigned char> ColumnBytes(int column) const {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(m_statement, column));
        return bytes ? std::vector<unsigned char>(bytes, bytes + sqlite3_column_bytes(m_statement, column))
                     : std::vector<unsigned char>();
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

// Splits on backslashes and drops empty parts: a path of a backslash, Ports, two backslashes, COM1
// and a backslash yields Ports and COM1, while an empty path or a lone backslash yields nothing,
// which FindKey and FindOrCreateKey treat as no key.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // "<=" lets the part after the last backslash be taken; when end reaches path.size(), start
    // becomes size()+1 and the loop ends.
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Four bytes, low byte first: the form AsDword reads back.
std::vector<unsigned char> DwordBytes(uint32_t value) {
    std::vector<unsigned char> bytes;
    little_endian::Append32(bytes, value);
    return bytes;
}

// Row columns: name, type, data.
CRegistryValue ValueFromRow(const CStatement& row) {
    CRegistryValue value;
    value.name = row.ColumnText(0);
    value.type = static_cast<uint32_t>(row.ColumnInt(1));
    sqlite3_stmt* statement = row.Get();
    // StoreValue stores a DWORD as an SQLite integer; here it becomes four little-endian bytes
    // again, e.g. 9600 gives 0x80 0x25 0x00 0x00.
    if (value.type == RegTypeDword && sqlite3_column_type(statement, 2) == SQLITE_INTEGER) {
        int64_t number = row.ColumnInt(2);
        if (number >= 0 && number <= DwordMax) {
            value.data = DwordBytes(static_cast<uint32_t>(number));
            return value;
        }
    }
    // Any other type, or a DWORD column holding text, a blob or an out-of-range integer, keeps the
    // column's bytes as stored.
    value.data = row.ColumnBytes(2);
    return value;
}

// The store tells every peer, port and comment: a new file is made for us alone, and one of ours that an
// older version left open to others is closed to them (the owner's own bits, read-only among them, stay).
// SQLite gives its journal files the mode of the database.
void MakeStoreFilePrivate(const std::filesystem::path& file) {
    // O_CREAT with 0600 makes a missing file owner-only before SQLite first opens it; O_NOFOLLOW
    // refuses a symbolic link at the path, and O_NONBLOCK keeps the open from hanging on a FIFO.
    const int descriptor =
        ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    struct stat status {};
    // Only a regular file owned by the effective user with a group or other bit set is changed:
    // 0644 becomes 0600, and 0444 becomes 0400, so a read-only file stays read-only.
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
        (status.st_mode & 077) != 0)
        ::fchmod(descriptor, status.st_mode & 0700);
    ::close(descriptor);
}

// Commits on Commit(), rolls back otherwise.
class CTransaction {
public:
    // BEGIN IMMEDIATE takes the write lock at once, waiting up to the busy timeout, so the
    // transaction cannot fail later at its first write; if it fails, m_active stays false and the
    // destructor issues no ROLLBACK.
    explicit CTransaction(sqlite3* db) : m_db(db) {
        m_active = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    CTransaction(const CTransaction&) = delete;
    CTransaction& operator=(const CTransaction&) = delete;
    ~CTransaction() {
        if (m_active)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool IsActive() const { return m_active; }
    bool Commit() {
        if (!m_active)
            return false;
        // Cleared before COMMIT so the destructor never rolls back a transaction that committed or
        // was rolled back just below.
        m_active = false;
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

private:
    sqlite3* m_db;
    bool m_active = false;
};

} // namespace

CRegistryValue CRegistryValue::Dword(std::string name, uint32_t value) {
    return CRegistryValue{std::move(name), RegTypeDword, DwordBytes(value)};
}

CRegistryValue CRegistryValue::String(std::string name, const std::string& text) {
    return CRegistryValue{std::move(name), RegTypeString,
                          std::vector<unsigned char>(text.begin(), text.end())};
}

std::optional<uint32_t> CRegistryValue::AsDword() const {
    // Any other length, e.g. two bytes tagged as a DWORD, gives nullopt, and callers fall back to
    // their default.
    if (type != RegTypeDword || data.size() != 4)
        return std::nullopt;
    return little_endian::Read32(data.data());
}

std::optional<std::string> CRegistryValue::AsString() const {
    if (type != RegTypeString)
        return std::nullopt;
    return std::string(data.begin(), data.end());
}

// The first value whose name matches ignoring ASCII case; within one key the table's NOCASE
// uniqueness leaves at most one such match.
const CRegistryValue* CRegistryKeyValues::Find(std::string_view name) const {
    const auto found = std::find_if(m_values.begin(), m_values.end(), [name](const CRegistryValue& value) {
        return SameIgnoringAsciiCase(value.name, name);
    });
    return found == m_values.end() ? nullptr : &*found;
}

uint32_t CRegistryKeyValues::Dword(std::string_view name, uint32_t defaultValue) const {
    const CRegistryValue* value = Find(name);
    return (value ? value->AsDword() : std::nullopt).value_or(defaultValue);
}

std::string CRegistryKeyValues::String(std::string_view name, const std::string& defaultValue) const {
    const CRegistryValue* value = Find(name);
    return (value ? value->AsString() : std::nullopt).value_or(defaultValue);
}

// On failure Open keeps no connection and m_openError tells why; readers then return their empty
// results and writers false.
CRegistryDatabase::CRegistryDatabase(const std::filesystem::path& file) : m_file(file) {
    Open(BusyTimeoutMs);
}

CRegistryDatabase::~CRegistryDatabase() {
    // Every cached statement is finalized first, since sqlite3_close refuses a connection that
    // still has statements.
    for (const auto& [sql, statement] : m_statements)
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

// One statement per SQL text; a failed prepare leaves a null entry that the next call with the
// same text retries, and CStatement::Step on it returns SQLITE_ERROR.
sqlite3_stmt* CRegistryDatabase::Prepared(const std::string& sql) {
    sqlite3_stmt*& statement = m_statements[sql];
    if (!statement)
        sqlite3_prepare_v3(m_db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    return statement;
}

bool CRegistryDatabase::RetryOpen() {
    std::lock_guard guard(m_lock);
    // Only a store found locked at open is retried; one refused for another reason, or already
    // open, gives false.
    if (!m_locked)
        return false;
    // Asked from the event loop: another program still holding the file must not stall it.
    Open(0);
    return m_db != nullptr;
}

// Reads sqlite_master without writing anything; as the first read of the file it also fails for a
// file that is no database. result hands the SQLite code back to Open.
CRegistryDatabase::Catalogue CRegistryDatabase::ReadCatalogue(sqlite3* db, int& result) {
    sqlite3_stmt* statement = nullptr;
    result = sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master", -1, &statement, nullptr);
    std::vector<std::string> names;
    while (result == SQLITE_OK || result == SQLITE_ROW) {
        result = sqlite3_step(statement);
        if (result == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    if (result != SQLITE_DONE)
        return Catalogue::Unreadable;
    result = SQLITE_OK;
    // No objects at all means a new or empty file: the only case in which Open creates the schema.
    if (names.empty())
        return Catalogue::Empty;
    // A query with LIMIT 0 prepares only if the table and every named column exist, and reads no
    // row.
    auto compiles = [db](const char* sql) {
        sqlite3_stmt* probe = nullptr;
        bool valid = sqlite3_prepare_v2(db, sql, -1, &probe, nullptr) == SQLITE_OK;
        sqlite3_finalize(probe);
        return valid;
    };
    if (compiles("SELECT id, parent, name FROM reg_key LIMIT 0") &&
        compiles("SELECT key, name, type, data, seq FROM reg_value LIMIT 0"))
        return Catalogue::Ours;
    // Tables of some other layout: SQLITE_SCHEMA makes Open give up and say the file holds another
    // program's tables.
    result = SQLITE_SCHEMA;
    return Catalogue::Foreign;
}

// State of an earlier attempt is reset first, since RetryOpen calls this again. Each step runs
// only after the one before succeeded: open or create, catalogue check, WAL for a writable file,
// foreign keys, and the schema only for an empty writable file.
void CRegistryDatabase::Open(int busyTimeoutMs) {
    m_locked = false;
    m_readOnly = false;
    m_openError.clear();
    MakeStoreFilePrivate(m_file);
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int result = sqlite3_open_v2(m_file.c_str(), &db, flags, nullptr);
    Catalogue catalogue = Catalogue::Unreadable;
    if (result == SQLITE_OK) {
        sqlite3_busy_timeout(db, busyTimeoutMs);
        // Nothing is written before the catalogue proves the file is a database and ours (or empty): a
        // file of another program is left exactly as it was, journal mode included.
        catalogue = ReadCatalogue(db, result);
    }
    // A read-only file still opens: WAL and the schema are skipped, and the store loads with
    // m_readOnly set.
    const bool writable = result == SQLITE_OK && sqlite3_db_readonly(db, "main") == 0;
    // In WAL mode NORMAL keeps every transaction atomic and skips a disk flush per commit, which a
    // restore of many ports would otherwise pay once per port.
    if (writable)
        result =
            sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK)
        result = sqlite3_exec(db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK && writable && catalogue == Catalogue::Empty)
        result = sqlite3_exec(db, Schema, nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) {
        // The connection's own error code is preferred; result stands in when there is no
        // connection or it reports none.
        const int code = db && sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errcode(db) : result;
        const std::string reason = catalogue == Catalogue::Foreign ? "it holds the tables of another program"
                                   : db && sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errmsg(db)
                                                                            : sqlite3_errstr(result);
        sqlite3_close(db);
        // Busy or locked counts as temporary: the store runs without its settings until RetryOpen
        // succeeds; every other failure is final for this object.
        if (PrimaryResultCode(code) == SQLITE_BUSY || PrimaryResultCode(code) == SQLITE_LOCKED) {
            m_locked = true;
            m_openError = "The store file \"" + m_file.string() +
                          "\" is locked by another program; Tolvex runs without the stored settings and "
                          "tries again until the file is free.";
            return;
        }
        m_openError = "The store file \"" + m_file.string() + "\" cannot be used (" + reason +
                      "); it is left unchanged and no stored settings are loaded.";
        return;
    }
    // A retry opens with no wait; the full timeout is set back so later writes wait on other
    // connections as at construction.
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    m_db = db;
    if (!writable) {
        m_readOnly = true;
        m_openError = "The store file \"" + m_file.string() +
                      "\" is read-only: the stored settings are loaded, but no change is saved.";
    }
}

std::optional<int64_t> CRegistryDatabase::FindSubkey(std::optional<int64_t> parent, const std::string& name) {
    // "name = ?2" compares under the column's NOCASE collation, so "com1" finds "COM1".
    CStatement find(Prepared("SELECT id FROM reg_key WHERE parent IS ?1 AND name = ?2"));
    find.BindKey(1, parent);
    find.BindText(2, name);
    if (find.Step() != SQLITE_ROW)
        return std::nullopt;
    return find.ColumnInt(0);
}

// Walks the path from the top level one part at a time; a path of three parts takes three lookups
// and stops at the first missing part.
std::optional<int64_t> CRegistryDatabase::FindKey(const std::string& path) {
    std::vector<std::string> parts = SplitPath(path);
    if (!m_db || parts.empty())
        return std::nullopt;
    std::optional<int64_t> key;
    for (const std::string& part : parts) {
        key = FindSubkey(key, part);
        if (!key)
            return std::nullopt;
    }
    return key;
}

// Creates each missing part in turn with the caller's spelling; callers run it inside a write
// transaction, so a failed insert part way rolls back the keys already made.
std::optional<int64_t> CRegistryDatabase::FindOrCreateKey(const std::string& path) {
    std::vector<std::string> parts = SplitPath(path);
    if (!m_db || parts.empty())
        return std::nullopt;
    std::optional<int64_t> key;
    for (const std::string& part : parts) {
        std::optional<int64_t> subkey = FindSubkey(key, part);
        if (!subkey) {
            CStatement insert(Prepared("INSERT INTO reg_key (parent, name) VALUES (?1, ?2)"));
            insert.BindKey(1, key);
            insert.BindText(2, part);
            if (insert.Step() != SQLITE_DONE)
                return std::nullopt;
            subkey = sqlite3_last_insert_rowid(m_db);
        }
        key = subkey;
    }
    return key;
}

bool CRegistryDatabase::StoreValue(int64_t key, const CRegistryValue& value) {
    // An overwritten value keeps its place in the enumeration order and the spelling of its name.
    CStatement upsert(
        Prepared("INSERT INTO reg_value (key, name, type, data, seq) VALUES (?1, ?2, ?3, ?4, "
                 "(SELECT coalesce(max(seq), 0) + 1 FROM reg_value WHERE key = ?1)) "
                 "ON CONFLICT (key, name) DO UPDATE SET type = excluded.type, data = excluded.data"));
    upsert.BindInt(1, key);
    upsert.BindText(2, value.name);
    upsert.BindInt(3, value.type);
    // A four-byte DWORD binds as an integer, a string as text, an empty value of another kind as a
    // zero-length blob rather than NULL, and anything else as a blob.
    if (std::optional<uint32_t> number = value.AsDword())
        upsert.BindInt(4, *number);
    else if (std::optional<std::string> text = value.AsString())
        upsert.BindText(4, *text);
    else if (value.data.empty())
        sqlite3_bind_zeroblob(upsert.Get(), 4, 0);
    else
        sqlite3_bind_blob(upsert.Get(), 4, value.data.data(), static_cast<int>(value.data.size()),
                          SQLITE_TRANSIENT);
    return upsert.Step() == SQLITE_DONE;
}

bool CRegistryDatabase::KeyExists(const std::string& path) {
    std::lock_guard guard(m_lock);
    return FindKey(path).has_value();
}

bool CRegistryDatabase::InWriteTransaction(const std::function<bool()>& step) {
    std::lock_guard guard(m_lock);
    if (!m_db)
        return false;
    // A call from inside a step joins the running transaction; only the outermost call commits,
    // and a false step or failed commit rolls back all of it through CTransaction's destructor.
    if (m_transactionDepth > 0)
        return step();
    CTransaction transaction(m_db);
    if (!transaction.IsActive())
        return false;
    ++m_transactionDepth;
    const bool done = step();
    --m_transactionDepth;
    if (!done || !transaction.Commit())
        return false;
    // Counts only commits of outermost transactions that succeeded.
    ++m_commits;
    return true;
}

std::optional<uint64_t> CRegistryDatabase::ChangeStamp() {
    std::lock_guard guard(m_lock);
    if (!m_db)
        return std::nullopt;
    CStatement version(Prepared("PRAGMA data_version"));
    if (version.Step() != SQLITE_ROW)
        return std::nullopt;
    // data_version changes when another connection commits to the file, not for this connection's
    // own commits, which m_commits counts in the upper 32 bits: 2 commits with version 5 give 2
    // times 2^32 plus 5.
    return (m_commits << 32) + static_cast<uint64_t>(version.ColumnInt(0));
}

bool CRegistryDatabase::WriteTogether(const std::function<bool()>& steps) {
    // Lets callers group several writes into one transaction; each write inside joins it through
    // the depth count.
    return InWriteTransaction(steps);
}

bool CRegistryDatabase::CreateKey(const std::string& path) {
    return InWriteTransaction([&] { return FindOrCreateKey(path).has_value(); });
}

std::vector<std::string> CRegistryDatabase::SubkeyNames(const std::string& path) {
    std::lock_guard guard(m_lock);
    std::vector<std::string> names;
    std::optional<int64_t> key = FindKey(path);
    if (!key)
        return names;
    // ORDER BY uses the column's NOCASE collation; a missing key gives an empty list.
    CStatement list(Prepared("SELECT name FROM reg_key WHERE parent = ?1 ORDER BY name"));
    list.BindInt(1, *key);
    while (list.Step() == SQLITE_ROW)
        names.push_back(list.ColumnText(0));
    return names;
}

CRegistryKeyValues CRegistryDatabase::ReadKey(const std::string& path) {
    std::lock_guard guard(m_lock);
    std::vector<CRegistryValue> values;
    std::optional<int64_t> key = FindKey(path);
    if (!key)
        return CRegistryKeyValues(std::move(values));
    // Values come in seq order, the order of their first store; a missing key gives an empty set.
    CStatement list(Prepared("SELECT name, type, data FROM reg_value WHERE key = ?1 ORDER BY seq"));
    list.BindInt(1, *key);
    while (list.Step() == SQLITE_ROW)
        values.push_back(ValueFromRow(list));
    return CRegistryKeyValues(std::move(values));
}

std::optional<CRegistryValue> CRegistryDatabase::ReadValue(const std::string& path, const std::string& name) {
    std::lock_guard guard(m_lock);
    std::optional<int64_t> key = FindKey(path);
    if (!key)
        return std::nullopt;
    CStatement read(Prepared("SELECT name, type, data FROM reg_value WHERE key = ?1 AND name = ?2"));
    read.BindInt(1, *key);
    read.BindText(2, name);
    if (read.Step() != SQLITE_ROW)
        return std::nullopt;
    return ValueFromRow(read);
}

uint32_t CRegistryDatabase::ReadDword(const std::string& path, const std::string& name,
                                      uint32_t defaultValue) {
    std::optional<CRegistryValue> value = ReadValue(path, name);
    std::optional<uint32_t> number = value ? value->AsDword() : std::nullopt;
    return number.value_or(defaultValue);
}

std::string CRegistryDatabase::ReadString(const std::string& path, const std::string& name,
                                          const std::string& defaultValue) {
    std::optional<CRegistryValue> value = ReadValue(path, name);
    std::optional<std::string> text = value ? value->AsString() : std::nullopt;
    return text.value_or(defaultValue);
}

bool CRegistryDatabase::WriteDword(const std::string& path, const std::string& name, uint32_t value) {
    return WriteValues(path, {CRegistryValue::Dword(name, value)});
}

bool CRegistryDatabase::WriteString(const std::string& path, const std::string& name,
                                    const std::string& text) {
    return WriteValues(path, {CRegistryValue::String(name, text)});
}

bool CRegistryDatabase::WriteValues(const std::string& path, const std::vector<CRegistryValue>& values) {
    return InWriteTransaction([&] {
        std::optional<int64_t> key = FindOrCreateKey(path);
        if (!key)
            return false;
        for (const CRegistryValue& value : values) {
            if (!StoreValue(*key, value))
                return false;
        }
        return true;
    });
}

bool CRegistryDatabase::DeleteKey(const std::string& path) {
    return InWriteTransaction([&] {
        std::optional<int64_t> key = FindKey(path);
        if (!key)
            return true;
        // A key that still has subkeys is refused, though the cascade would remove them; a missing
        // key counts as deleted, and the values of a deleted key go with it by ON DELETE CASCADE.
        CStatement children(Prepared("SELECT 1 FROM reg_key WHERE parent = ?1 LIMIT 1"));
        children.BindInt(1, *key);
        // SQLITE_ROW means a child exists; an error refuses the deletion too.
        if (children.Step() != SQLITE_DONE)
            return false;
        CStatement remove(Prepared("DELETE FROM reg_key WHERE id = ?1"));
        remove.BindInt(1, *key);
        return remove.Step() == SQLITE_DONE;
    });
}
