// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Value type codes, as a registry numbers them.
constexpr uint32_t RegTypeString = 1;
constexpr uint32_t RegTypeDword = 4;

// One value of a key. `data` holds a string as UTF-8 bytes, a DWORD as its four bytes in little-endian
// order, and any other type as the stored bytes. A DWORD whose stored form is not an integer in
// 0..4294967295 comes back with that form's bytes, so it never reads as a DWORD.
struct CRegistryValue {
    std::string name;
    uint32_t type = 0;
    std::vector<unsigned char> data;

    static CRegistryValue Dword(std::string name, uint32_t value);
    static CRegistryValue String(std::string name, const std::string& text);

    std::optional<uint32_t> AsDword() const;
    std::optional<std::string> AsString() const;
};

// Every value of one key, read at once: a port's settings come from one query instead of one per value.
// Names compare without regard to ASCII case, as in the store.
class CRegistryKeyValues {
public:
    explicit CRegistryKeyValues(std::vector<CRegistryValue> values) : m_values(std::move(values)) {}

    // In creation order.
    const std::vector<CRegistryValue>& All() const { return m_values; }
    const CRegistryValue* Find(std::string_view name) const;
    // The default when the value is missing or is not a DWORD in 0..4294967295.
    uint32_t Dword(std::string_view name, uint32_t defaultValue) const;
    // The default when the value is missing or is not a string.
    std::string String(std::string_view name, const std::string& defaultValue) const;

private:
    std::vector<CRegistryValue> m_values;
};

// A per-user hierarchical key/value store with registry semantics, kept in one SQLite file.
// Key paths are backslash-separated ("software\\Maker\\Program\\COM3"); key and value names compare
// without regard to ASCII case; subkeys enumerate in case-insensitive name order, values in creation
// order. Safe to share between threads; other processes may use the same file at once.
//
// A file that cannot be opened or is not a store leaves the object unusable: it reads as empty,
// refuses every write and never touches the file. OpenError() then says why. A file another program
// holds locked leaves it unusable until RetryOpen() succeeds. A file we may not write is read, and
// every write is refused.
class CRegistryDatabase {
public:
    explicit CRegistryDatabase(const std::filesystem::path& file);
    CRegistryDatabase(const CRegistryDatabase&) = delete;
    CRegistryDatabase& operator=(const CRegistryDatabase&) = delete;
    ~CRegistryDatabase();

    bool IsUsable() const { return m_db != nullptr; }
    bool IsReadOnly() const { return m_readOnly; }
    // Another program held the file locked at the last attempt to open it.
    bool IsLocked() const { return m_locked; }
    // Empty when usable and writable; otherwise a message naming the file and saying what that means.
    const std::string& OpenError() const { return m_openError; }
    // Tries again, without waiting, to open a file that was locked; true when it is usable now.
    bool RetryOpen();

    bool KeyExists(const std::string& path);
    // Creates the key and its missing parents.
    bool CreateKey(const std::string& path);
    // The names of the key's subkeys in enumeration order; none when the key is missing.
    std::vector<std::string> SubkeyNames(const std::string& path);
    // Every value of the key; none when the key is missing.
    CRegistryKeyValues ReadKey(const std::string& path);
    std::optional<CRegistryValue> ReadValue(const std::string& path, const std::string& name);

    // The default when the value is missing or is not a DWORD in 0..4294967295.
    uint32_t ReadDword(const std::string& path, const std::string& name, uint32_t defaultValue);
    // The default when the value is missing or is not a string.
    std::string ReadString(const std::string& path, const std::string& name, const std::string& defaultValue);

    // Each write creates the key and its missing parents. WriteValues writes all of its values in one
    // transaction: either all of them are stored or none.
    bool WriteDword(const std::string& path, const std::string& name, uint32_t value);
    bool WriteString(const std::string& path, const std::string& name, const std::string& text);
    bool WriteValues(const std::string& path, const std::vector<CRegistryValue>& values);

    // Deletes the key and its values; refused (false) when the key has subkeys. A missing key is not an
    // error.
    bool DeleteKey(const std::string& path);

    // Runs the steps, writes of this store among them, as one transaction: committed only when the steps
    // return true, so that a failure or the end of the process leaves all of their writes or none.
    bool WriteTogether(const std::function<bool()>& steps);

    // Changes whenever this store or another connection to its file commits a write; nullopt when that
    // cannot be told now (an unusable store, a file another program holds locked).
    std::optional<uint64_t> ChangeStamp();

private:
    enum class Catalogue { Empty, Ours, Foreign, Unreadable };

    // Opens m_file, waiting at most busyTimeoutMs for another program's lock.
    void Open(int busyTimeoutMs);
    // What the file holds, read without writing anything; `result` is the SQLite result of reading it.
    static Catalogue ReadCatalogue(sqlite3* db, int& result);
    std::optional<int64_t> FindSubkey(std::optional<int64_t> parent, const std::string& name);
    std::optional<int64_t> FindKey(const std::string& path);
    std::optional<int64_t> FindOrCreateKey(const std::string& path);
    bool StoreValue(int64_t key, const CRegistryValue& value);
    // Runs the step in one write transaction under the lock; committed only when the step succeeds.
    bool InWriteTransaction(const std::function<bool()>& step);

    // Prepared once and kept for the life of the connection.
    sqlite3_stmt* Prepared(const std::string& sql);

    const std::filesystem::path m_file;
    sqlite3* m_db = nullptr;
    bool m_readOnly = false;
    bool m_locked = false;
    std::map<std::string, sqlite3_stmt*> m_statements;
    std::string m_openError;
    std::recursive_mutex m_lock;
    // Writes inside WriteTogether join its transaction instead of beginning their own.
    int m_transactionDepth = 0;
    uint64_t m_commits = 0;
};
