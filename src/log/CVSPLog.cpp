// SPDX-License-Identifier: GPL-3.0-or-later
#include "CVSPLog.h"

#include "CRuntimeFolder.h"
#include "Paths.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Past this size, a write first moves to a new file under the same prefix (see Write).
constexpr off_t RotationBytes = 5242880;
// A text entry is cut to at most this many characters and MaxTextBytes bytes, whichever limit
// comes first, on a UTF-8 boundary.
constexpr std::size_t MaxTextCharacters = 1024;
constexpr std::size_t MaxTextBytes = 2048;
constexpr std::size_t DumpLineBytes = 16;
// Data logs hold what went over the serial line, which may be private: only the user may look in.
constexpr mode_t LogFolderMode = 0700;
constexpr mode_t LogFileMode = 0600;
// Files opened within one second are told apart by a number after the time; past this many the opening fails.
constexpr int MaxFilesPerSecond = 10000;

const CRuntimeFolder::Rules LogFolderRules{LogFolderMode, true, "logs folder",
                                           "Logs are not written; correct or remove the folder."};

struct LocalTime {
    std::tm fields{};
    int milliseconds = 0;
};

// Local calendar time of now, with the milliseconds of the same instant taken from the epoch
// count.
LocalTime Now() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    LocalTime time;
    localtime_r(&seconds, &time.fields);
    time.milliseconds = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    return time;
}

// "[ COM3 ] 2017-11-01_07-38-42_DATA.log", and for the later files of the same second
// "[ COM3 ] 2017-11-01_07-38-42_1_DATA.log" and so on.
std::string FileName(const std::string& prefix, const char* kind, const LocalTime& time, int sequence) {
    // Holds only the part after the prefix; the prefix is joined as a std::string, so its length
    // is not bounded by this buffer.
    char name[80];
    const std::tm& t = time.fields;
    // Sequence 0 adds no number, so the first file of a second keeps the plain name.
    const std::string number = sequence == 0 ? "" : "_" + std::to_string(sequence);
    std::snprintf(name, sizeof name, " ] %.4d-%.2d-%.2d_%.2d-%.2d-%.2d%s_%s.log", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, number.c_str(), kind);
    return "[ " + prefix + name;
}

// The time stamp of an entry header, "[%d/%.2d/%.2d-%.2d:%.2d:%.2d %d" without the closing bracket.
std::string HeaderStamp() {
    LocalTime time = Now();
    const std::tm& t = time.fields;
    char stamp[64];
    // Each entry starts with a line break, so it never runs on from the text before it; the
    // milliseconds are not zero-padded, and 7 ms shows as 7.
    std::snprintf(stamp, sizeof stamp, "\r\n[%d/%.2d/%.2d-%.2d:%.2d:%.2d %d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, time.milliseconds);
    return stamp;
}

std::string PlainHeader() {
    return HeaderStamp() + "]\r\n";
}

std::string DumpHeader(const char* direction, std::size_t length, const char* note) {
    char rest[64];
    // For example, a 5-byte dump towards the port gives "] - [TCP->VSP : 5]" after the stamp; the
    // note is "(DROPPED)" or empty.
    std::snprintf(rest, sizeof rest, "] - [%s : %zu%s]\r\n", direction, length, note);
    return HeaderStamp() + rest;
}

void AppendHexDump(std::string& out, const unsigned char* bytes, std::size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t start = 0; start < length; start += DumpLineBytes) {
        std::size_t count = std::min(DumpLineBytes, length - start);
        for (std::size_t i = 0; i < count; ++i) {
            unsigned char byte = bytes[start + i];
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
            out += ' ';
        }
        // A short last line is padded with three spaces per missing byte so its "| " column lines
        // up: 5 bytes leave 11 slots, which is 33 spaces.
        out.append((DumpLineBytes - count) * 3, ' ');
        out += "| ";
        for (std::size_t i = 0; i < count; ++i) {
            unsigned char byte = bytes[start + i];
            out += byte >= 0x20 && byte <= 0x7F ? static_cast<char>(byte) : '.';
        }
        out += "\r\n";
    }
}

// The length of the longest prefix of `text` that ends on a character boundary and holds at most
// `maxCharacters` UTF-8 characters and `maxBytes` bytes.
std::size_t BoundedLength(const std::string& text, std::size_t maxCharacters, std::size_t maxBytes) {
    std::size_t characters = 0;
    std::size_t end = 0;
    // Walks byte positions up to maxBytes; only lead bytes and the end count as boundaries, so the
    // cut never splits a multibyte character.
    for (std::size_t i = 0; i <= text.size() && i <= maxBytes; ++i) {
        bool boundary = i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (!boundary)
            continue;
        end = i;
        // Each boundary starts a character and is counted; once the count has reached
        // maxCharacters, that boundary is the cut. For example, "aé" with maxCharacters 1 stops at
        // i = 1 and keeps "a".
        if (i == text.size() || characters++ == maxCharacters)
            break;
    }
    return end;
}

void WriteAll(int descriptor, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        // An interrupted write is tried again; any other failure, or a write of nothing, ends the
        // entry where it stopped.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        // A partial write continues from the first byte not yet written.
        done += static_cast<std::size_t>(written);
    }
}

} // namespace

CVSPLog::CVSPLog() : CVSPLog(DefaultFolder()) {}

CVSPLog::CVSPLog(std::filesystem::path folder, CDataLogBudget::Limits dataLimits)
    : m_folder(std::move(folder)), m_dataBudget(dataLimits) {}

CVSPLog::~CVSPLog() {
    CloseSystemLog();
    CloseDataLog();
}

std::filesystem::path CVSPLog::DefaultFolder() {
    return tolvex_paths::LogDirectory();
}

int CVSPLog::CreateFile(const LogFile& file, std::filesystem::path& path) {
    std::error_code error;
    // Only the folder's parents are made here; the folder itself goes to CRuntimeFolder::Claim
    // below.
    std::filesystem::create_directories(m_folder.parent_path(), error);
    if (error) {
        // The filesystem error is passed on as errno, the way every failure of this method
        // reports.
        errno = error.value();
        return -1;
    }
    const CRuntimeFolder folder = CRuntimeFolder::Claim(m_folder, LogFolderRules);
    {
        // Every opening stores the folder's error, so FolderError tells about the last attempt.
        std::lock_guard guard(m_folderErrorLock);
        m_folderError = folder.Error();
    }
    if (!folder.IsUsable()) {
        errno = folder.ErrorCode();
        return -1;
    }
    const LocalTime now = Now();
    // All tries use the one time taken before the loop, so only the sequence number tells them
    // apart.
    for (int sequence = 0; sequence < MaxFilesPerSecond; ++sequence) {
        const std::string name = FileName(file.prefix, file.kind, now, sequence);
        // O_EXCL makes the open fail on any name already there, so no existing file is reused or
        // truncated; O_APPEND puts each write at the end.
        const int descriptor = folder.OpenFile(name, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, LogFileMode);
        if (descriptor >= 0) {
            path = m_folder / name;
            return descriptor;
        }
        // Only a taken name moves on to the next number; any other error ends the opening with
        // errno as the open left it.
        if (errno != EEXIST)
            return -1;
    }
    // Every number of this second was taken.
    errno = EEXIST;
    return -1;
}

int CVSPLog::OpenLocked(LogFile& file, const std::string& prefix) {
    // Closing first means a reopening, a rotation included, always ends the previous file; if
    // creation then fails, the file stays closed.
    CloseLocked(file);
    // The prefix is stored before creation because CreateFile names the file from it.
    file.prefix = prefix;
    std::filesystem::path path;
    const int descriptor = CreateFile(file, path);
    // The result is the errno of the failed creation.
    if (descriptor < 0)
        return errno;
    file.descriptor = descriptor;
    file.path = path;
    return 0;
}

void CVSPLog::CloseLocked(LogFile& file) {
    if (file.descriptor >= 0)
        ::close(file.descriptor);
    // The path is cleared with the descriptor, so PathOf reports empty for a closed file.
    file.descriptor = -1;
    file.path.clear();
}

int CVSPLog::Open(LogFile& file, const std::string& prefix) {
    // Each file has its own lock, so writing the system log never waits on the data log.
    std::lock_guard guard(file.lock);
    return OpenLocked(file, prefix);
}

void CVSPLog::Close(LogFile& file) {
    std::lock_guard guard(file.lock);
    CloseLocked(file);
}

bool CVSPLog::IsOpen(const LogFile& file) {
    std::lock_guard guard(file.lock);
    return file.descriptor >= 0;
}

std::filesystem::path CVSPLog::PathOf(const LogFile& file) {
    std::lock_guard guard(file.lock);
    return file.path;
}

template <typename BuildEntry> int CVSPLog::Write(LogFile& file, bool needsName, BuildEntry buildEntry) {
    std::lock_guard guard(file.lock);
    if (file.descriptor < 0)
        return -1;
    struct stat status {};
    // When stat on the file's path fails, text and raw entries are dropped and 0 is returned;
    // dumps pass false and write to the open descriptor regardless.
    if (needsName && ::stat(file.path.c_str(), &status) != 0)
        return 0;
    // A file grown past RotationBytes is replaced by a new one under the same prefix before this
    // entry; a failed rotation leaves the file closed and returns its errno without writing the
    // entry.
    if (::fstat(file.descriptor, &status) == 0 && status.st_size > RotationBytes) {
        int error = OpenLocked(file, file.prefix);
        if (error != 0)
            return error;
    }
    // The entry is built before the budget check because the budget needs its size.
    const std::string entry = buildEntry();
    // Only the data log is budgeted; comparing addresses picks it out.
    if (&file == &m_data) {
        // A refused entry is counted by the budget and still returns 0.
        if (!m_dataBudget.Take(entry.size(), file.descriptor))
            return 0;
        // Once an entry passes again, the note on what was left out goes first under its own
        // header, outside the budget.
        if (const std::string note = m_dataBudget.TakeLeftOutNote(); !note.empty())
            WriteAll(file.descriptor, PlainHeader() + note);
    }
    WriteAll(file.descriptor, entry);
    return 0;
}

int CVSPLog::WriteText(LogFile& file, const char* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    // This first vsnprintf only measures; it consumes a copy because a va_list may be walked only
    // once.
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A format error (a negative count) or an empty result leaves the text empty, and the entry is
    // a bare header.
    std::string text(needed > 0 ? static_cast<std::size_t>(needed) : 0, '\0');
    if (needed > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    // The cut comes after formatting: a 3000-byte ASCII message keeps its first 1024 characters.
    text.resize(BoundedLength(text, MaxTextCharacters, MaxTextBytes));
    return Write(file, true, [&] { return PlainHeader() + text; });
}

int CVSPLog::OpenSystemLog(const std::string& prefix) {
    return Open(m_system, prefix);
}

int CVSPLog::OpenDataLog(const std::string& prefix) {
    return Open(m_data, prefix);
}

void CVSPLog::CloseSystemLog() {
    Close(m_system);
}

void CVSPLog::CloseDataLog() {
    Close(m_data);
}

bool CVSPLog::IsSystemLogOpen() const {
    return IsOpen(m_system);
}

bool CVSPLog::IsDataLogOpen() const {
    return IsOpen(m_data);
}

std::string CVSPLog::FolderError() const {
    std::lock_guard guard(m_folderErrorLock);
    return m_folderError;
}

std::filesystem::path CVSPLog::SystemLogPath() const {
    return PathOf(m_system);
}

std::filesystem::path CVSPLog::DataLogPath() const {
    return PathOf(m_data);
}

int CVSPLog::WriteSystemText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int result = WriteText(m_system, format, arguments);
    va_end(arguments);
    return result;
}

int CVSPLog::WriteDataText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int result = WriteText(m_data, format, arguments);
    va_end(arguments);
    return result;
}

// Takes a va_list the caller has started (as CDataTrace::Text does), and the caller ends it
// afterwards.
int CVSPLog::WriteDataTextV(const char* format, va_list arguments) {
    return WriteText(m_data, format, arguments);
}

int CVSPLog::WriteSystemRaw(const void* data, std::size_t length) {
    // Raw bytes follow a plain header as they come, without the length cut of text entries.
    return Write(m_system, true,
                 [&] { return PlainHeader() + std::string(static_cast<const char*>(data), length); });
}

int CVSPLog::WriteDataRaw(const void* data, std::size_t length) {
    return Write(m_data, true,
                 [&] { return PlainHeader() + std::string(static_cast<const char*>(data), length); });
}

int CVSPLog::DumpData(const void* data, std::size_t length, int direction) {
    return Write(m_data, false, [&] {
        // Any direction other than TcpToVsp is written as VSP->TCP.
        std::string entry = DumpHeader(direction == TcpToVsp ? "TCP->VSP" : "VSP->TCP", length, "");
        AppendHexDump(entry, static_cast<const unsigned char*>(data), length);
        return entry;
    });
}

int CVSPLog::DumpDropped(const void* data, std::size_t length) {
    return Write(m_data, false, [&] {
        // Dropped bytes always get the TCP->VSP direction, marked "(DROPPED)".
        std::string entry = DumpHeader("TCP->VSP", length, "(DROPPED)");
        AppendHexDump(entry, static_cast<const unsigned char*>(data), length);
        return entry;
    });
}
