// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupFile.h"

#include "Crc16.h"
#include "ErrorText.h"
#include "LittleEndian.h"
#include "PortFields.h"
#include "PortNameRules.h"
#include "RegularFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace backup_file {

namespace {

// Sizes in bytes: the file header holds the total size (32 bits), two zero bytes and the entry
// count (16 bits); the file ends with a 16-bit CRC; an entry head holds an index and the element
// length (32 bits each); an element adds type, length, padding and CRC (16 bits each) to its
// value.
constexpr std::size_t HeaderBytes = 8;
constexpr std::size_t CheckBytes = 2;
constexpr std::size_t EntryHeadBytes = 8;
constexpr std::size_t ElementOverheadBytes = 8;

// Layout: type, total element length, padding count, value, zero padding to a multiple of four,
// then a CRC over all of those. A 5-byte value gets padding (4 - 1) % 4 = 3 and length 5 + 3 + 8 =
// 16.
void PutElement(std::vector<uint8_t>& out, uint16_t type, const uint8_t* value, std::size_t valueLength) {
    const std::size_t padding = (4 - valueLength % 4) % 4;
    const std::size_t start = out.size();
    little_endian::Append16(out, type);
    little_endian::Append16(out, static_cast<uint16_t>(valueLength + padding + ElementOverheadBytes));
    little_endian::Append16(out, static_cast<uint16_t>(padding));
    out.insert(out.end(), value, value + valueLength);
    out.insert(out.end(), padding, 0);
    little_endian::Append16(out, Crc16(out.data() + start, out.size() - start));
}

void PutText(std::vector<uint8_t>& out, uint16_t type, const std::string& text) {
    PutElement(out, type, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Only the low byte is kept: 300 is written as 44.
void PutByte(std::vector<uint8_t>& out, uint16_t type, int32_t value) {
    const uint8_t low = static_cast<uint8_t>(value);
    PutElement(out, type, &low, 1);
}

// Four bytes, least significant first.
void PutNumber(std::vector<uint8_t>& out, uint16_t type, int32_t value) {
    std::vector<uint8_t> bytes;
    little_endian::Append32(bytes, static_cast<uint32_t>(value));
    PutElement(out, type, bytes.data(), bytes.size());
}

// The elements of one port in the order readers expect.
std::vector<uint8_t> Elements(const PortSettings& port) {
    std::vector<uint8_t> out;
    for (const port_fields::Field* field : port_fields::InBackupOrder()) {
        // Fields marked backupWhenSet are written only when they differ from the default;
        // BackupForm::None fields write nothing at all.
        if (field->backupWhenSet && field->IsDefault(port))
            continue;
        const uint16_t type = field->backupElement;
        switch (field->backup) {
        case port_fields::BackupForm::None:
            break;
        case port_fields::BackupForm::Text:
            PutText(out, type, field->Text(port));
            break;
        case port_fields::BackupForm::Byte:
            PutByte(out, type, static_cast<int32_t>(field->Get(port)));
            break;
        case port_fields::BackupForm::Number:
            PutNumber(out, type, static_cast<int32_t>(field->Get(port)));
            break;
        case port_fields::BackupForm::Ipv4: {
            // The address is kept in network byte order; its bytes go out as they are held.
            const auto held = static_cast<uint32_t>(field->Get(port));
            uint8_t address[4];
            // memcpy copies the bytes in memory order, so no reordering happens on either side.
            std::memcpy(address, &held, sizeof address);
            PutElement(out, type, address, sizeof address);
            break;
        }
        }
    }
    return out;
}

// Fills the record from one element's value; false when the value is too short for its type.
bool TakeValue(PortSettings& port, uint16_t type, const uint8_t* value, std::size_t length) {
    const port_fields::Field* field = port_fields::ByBackupElement(type);
    if (field == nullptr)
        return true; // a newer program's value: checked, then skipped
    switch (field->backup) {
    case port_fields::BackupForm::None:
        return true;
    case port_fields::BackupForm::Text: {
        const void* zero = std::memchr(value, 0, length);
        // Text ends at the first zero byte or at the value's end, so zero padding never reaches
        // the string.
        const std::size_t used = zero ? static_cast<const uint8_t*>(zero) - value : length;
        port.*field->text = std::string(reinterpret_cast<const char*>(value), used);
        return true;
    }
    case port_fields::BackupForm::Byte:
        if (length < 1)
            return false;
        // Take gets the single byte; any further bytes of the value are ignored.
        field->Take(port, value[0]);
        return true;
    case port_fields::BackupForm::Number:
        if (length < 4)
            return false;
        // Read least significant byte first, as PutNumber wrote it.
        field->Take(port, static_cast<int32_t>(little_endian::Read32(value)));
        return true;
    case port_fields::BackupForm::Ipv4: {
        if (length < 4)
            return false;
        uint32_t held = 0;
        // Mirrors the write: the stored bytes land in memory order unchanged.
        std::memcpy(&held, value, sizeof held);
        field->Set(port, held);
        return true;
    }
    }
    return true;
}

// Parses one entry's elements into the record; false on any length or check that does not hold.
bool ParseElements(const uint8_t* data, std::size_t size, CVSPDataBasic& port) {
    // Each element must fit wholly inside the entry; any violation rejects the whole entry.
    std::size_t offset = 0;
    while (offset < size) {
        const std::size_t remaining = size - offset;
        if (remaining < ElementOverheadBytes)
            return false;
        const uint8_t* element = data + offset;
        const uint16_t type = little_endian::Read16(element);
        const std::size_t length = little_endian::Read16(element + 2);
        const std::size_t padding = little_endian::Read16(element + 4);
        // The declared length covers the 8 overhead bytes, and padding must fit in what is left:
        // length 16 with padding 3 leaves a 5-byte value.
        if (length < ElementOverheadBytes || length > remaining || padding > length - ElementOverheadBytes)
            return false;
        // The CRC covers every byte of the element before its last two.
        if (Crc16(element, length - CheckBytes) != little_endian::Read16(element + length - CheckBytes))
            return false;
        // The value starts after the 6-byte head and excludes padding and CRC.
        if (!TakeValue(port, type, element + 6, length - padding - ElementOverheadBytes))
            return false;
        offset += length;
    }
    return true;
}

} // namespace

// Writes a header with a zero size placeholder, then for each port an index counted from 0, its
// element length and its elements, then the CRC; the size is patched last. A port whose elements
// exceed MaxEntryElementBytes makes the image empty and names that port. With no ports the image
// is 10 bytes: size 10, count 0 and the CRC of nothing.
Image Build(const std::vector<const PortSettings*>& ports) {
    Image image;
    std::vector<uint8_t>& out = image.bytes;
    little_endian::Append32(out, 0);
    little_endian::Append16(out, 0);
    little_endian::Append16(out, static_cast<uint16_t>(ports.size()));
    uint32_t index = 0;
    for (const PortSettings* port : ports) {
        const std::vector<uint8_t> elements = Elements(*port);
        if (elements.size() > MaxEntryElementBytes) {
            image.bytes.clear();
            image.oversizedPort = port->PortName;
            return image;
        }
        little_endian::Append32(out, index++);
        little_endian::Append32(out, static_cast<uint32_t>(elements.size()));
        out.insert(out.end(), elements.begin(), elements.end());
    }
    // The CRC skips the header, so patching the size afterwards does not change it.
    little_endian::Append16(out, Crc16(out.data() + HeaderBytes, out.size() - HeaderBytes));
    // The size counts every byte, the CRC included.
    little_endian::Write32(out, 0, static_cast<uint32_t>(out.size()));
    return image;
}

int Write(const std::string& path, const std::vector<uint8_t>& image) {
    return ReplaceRegularFile(path, image.data(), image.size());
}

std::string WithDefaultExtension(const std::string& path) {
    const std::filesystem::path chosen(path);
    // "ports" becomes "ports.vsp"; "ports.bak" and "dir/", which has no filename, are left as they
    // are.
    if (chosen.has_filename() && !chosen.has_extension())
        return path + ".vsp";
    return path;
}

// Staged is the success case and gives an empty message.
UserMessage ReadResult::Message() const {
    switch (status) {
    case Staged:
        return {};
    case OpenFailed:
        return UserMessage::AsItIs(RegularFileErrorText(error));
    case NotOurFile:
        return MessageId::NotOurFile;
    case Damaged:
        return MessageId::FileDamaged;
    case ParseFailed:
        return MessageId::ParseFailed;
    case CountMismatch:
        return MessageId::EntryCountMismatch;
    case NameNotKept:
        return {MessageId::PortNameNotKept, {name}};
    }
    return {};
}

// Checks go from cheap to costly: header and size, then the CRC over all entries, then each entry,
// and the entry count last. Any failure returns no ports at all.
ReadResult Parse(const uint8_t* data, std::size_t size) {
    ReadResult result;
    // Clears the ports gathered so far, so a failed parse never hands back some of them.
    auto fail = [&](ReadResult::Status status) {
        result.status = status;
        result.ports.clear();
        return std::move(result);
    };
    // The size check comes first so the four bytes of the size field exist before they are read;
    // the stored size must equal the bytes actually given.
    if (size < HeaderBytes + CheckBytes || little_endian::Read32(data) != size || size > MaxFileBytes)
        return fail(ReadResult::NotOurFile);
    const std::size_t entryBytes = size - HeaderBytes - CheckBytes;
    const uint8_t* entries = data + HeaderBytes;
    // The same range Build covers: entries only, not header or CRC.
    if (Crc16(entries, entryBytes) != little_endian::Read16(data + size - CheckBytes))
        return fail(ReadResult::Damaged);
    std::size_t offset = 0;
    while (offset < entryBytes) {
        const std::size_t remaining = entryBytes - offset;
        if (remaining < EntryHeadBytes)
            return fail(ReadResult::ParseFailed);
        // The element length is the second word of the entry head.
        const std::size_t elementBytes = little_endian::Read32(entries + offset + 4);
        // remaining is at least EntryHeadBytes here, so the subtraction cannot wrap.
        if (elementBytes > MaxEntryElementBytes || elementBytes > remaining - EntryHeadBytes)
            return fail(ReadResult::ParseFailed);
        auto port = std::make_unique<CVSPDataBasic>();
        if (!ParseElements(entries + offset + EntryHeadBytes, elementBytes, *port))
            return fail(ReadResult::ParseFailed);
        DropFarEndWithoutTelCom(*port);
        // A port the next start would not bring back is refused before anything is made.
        if (!port_name::IsKept(port->PortName)) {
            result.name = port->PortName;
            return fail(ReadResult::NameNotKept);
        }
        result.ports.push_back(std::move(port));
        offset += EntryHeadBytes + elementBytes;
    }
    // The count field sits in bytes 6 and 7 of the header.
    if (result.ports.size() != little_endian::Read16(data + 6))
        return fail(ReadResult::CountMismatch);
    return result;
}

ReadResult Read(const TransferFile& file) {
    const std::optional<std::string> bytes = file.Read(MaxFileBytes);
    if (!bytes) {
        ReadResult result;
        // A file too large to be one of ours is refused as foreign, unread.
        result.status = errno == EFBIG ? ReadResult::NotOurFile : ReadResult::OpenFailed;
        // Kept so the OpenFailed message can give the system's error text.
        result.error = errno;
        return result;
    }
    // Parse checks the declared size against the number of bytes actually read.
    return Parse(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
}

} // namespace backup_file
