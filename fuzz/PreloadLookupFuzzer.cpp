// SPDX-License-Identifier: GPL-3.0-or-later
// How the serial preload library finds a port's endpoint. The first input byte chooses what is fuzzed:
// - a folder listing as getdents64 fills it, read entry by entry: every entry lies inside the listing, its
//   name ends there, and reading moves on;
// - a port folder made from the input (links to the port's terminal, to another terminal, to nothing,
//   files, sockets and folders, with names of any length and bytes): the lookup finds an endpoint exactly
//   when a reading of the same folder by the rules the README gives finds one, and that one.

#include "FuzzSupport.h"
#include "LineControlWire.h"
#include "PortLookup.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int portMaster = -1, portSlave = -1, otherMaster = -1, otherSlave = -1;
std::string portPath, otherPath;
struct stat portNode {};

void FuzzListing(const uint8_t* data, std::size_t size) {
    std::size_t offset = 0;
    tolvex_folder_entry entry{};
    const char* records = reinterpret_cast<const char*>(data);
    while (tolvex_next_folder_entry(records, size, &offset, &entry)) {
        Expect(entry.name > records && entry.name < records + size, "a name outside the listing");
        Expect(std::memchr(entry.name, '\0', static_cast<std::size_t>(records + size - entry.name)) !=
                   nullptr,
               "a name that does not end in the listing");
        Expect(offset <= size, "read past the listing");
    }
}

// The endpoints a folder offers, by the documented rules: a link (its name not starting with a dot) to the
// port's terminal, and beside it the socket ".<name>.lines" of the folder's owner, both addressable.
std::set<std::string> EndpointsIn(const fs::path& folder) {
    std::set<std::string> endpoints;
    struct stat folderState {};
    ::stat(folder.c_str(), &folderState);
    std::error_code error;
    for (const fs::directory_entry& item : fs::directory_iterator(folder, error)) {
        const std::string name = item.path().filename().string();
        struct stat target {
        }, socketState{};
        if (name[0] == '.' || !item.is_symlink() || ::stat(item.path().c_str(), &target) != 0 ||
            !S_ISCHR(target.st_mode) || target.st_rdev != portNode.st_rdev ||
            target.st_dev != portNode.st_dev)
            continue;
        const fs::path endpoint = folder / (TOLVEX_LINE_ENDPOINT_PREFIX + name + TOLVEX_LINE_ENDPOINT_SUFFIX);
        if (::lstat(endpoint.c_str(), &socketState) != 0 || !S_ISSOCK(socketState.st_mode) ||
            socketState.st_uid != folderState.st_uid || endpoint.string().size() >= TolvexSocketPathSize)
            continue;
        endpoints.insert(endpoint.string());
    }
    return endpoints;
}

// A file name from the input: any bytes but '/' and NUL, never "." or "..".
std::string NameFrom(const uint8_t* data, std::size_t size) {
    std::string name;
    for (std::size_t i = 0; i < size; ++i)
        name += (data[i] == '/' || data[i] == '\0') ? '_' : static_cast<char>(data[i]);
    return name == "." || name == ".." ? name + "_" : name;
}

void FuzzFolderOfPorts(const uint8_t* data, std::size_t size) {
    const fs::path folder = FuzzFolder() / "ports";
    fs::remove_all(folder);
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    std::size_t at = 0;
    while (at + 2 <= size) {
        const int kind = data[at] % 7;
        // Sockets made for a link's name, so that whole ports turn up.
        const bool endpointName = (data[at] & 0x80) != 0;
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        std::string name = NameFrom(data + at + 2, length);
        at += 2 + length;
        if (name.empty())
            continue;
        if (kind == 5 && endpointName)
            name = TOLVEX_LINE_ENDPOINT_PREFIX + name + TOLVEX_LINE_ENDPOINT_SUFFIX;
        const fs::path path = folder / name;
        switch (kind) {
        case 0:
            (void)!::symlink(portPath.c_str(), path.c_str());
            break;
        case 1:
            (void)!::symlink(otherPath.c_str(), path.c_str());
            break;
        case 2:
            (void)!::symlink("/nonexistent", path.c_str());
            break;
        case 3:
            // Never through a link made above: a dangling one would create its target outside the folder.
            ::close(::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
            break;
        case 4:
        case 5:
            ::mknod(path.c_str(), S_IFSOCK | 0600, 0);
            break;
        default:
            ::mkdir(path.c_str(), 0700);
            break;
        }
    }
    const std::set<std::string> wanted = EndpointsIn(folder);
    tolvex_endpoint endpoint{};
    const bool found = tolvex_find_port_in(folder.c_str(), 1, &portNode, &endpoint) == 1;
    Expect(found == !wanted.empty(), found ? "an endpoint the rules do not give" : "an endpoint missed");
    if (found) {
        Expect(wanted.contains(endpoint.path), std::string("the wrong endpoint: ") + endpoint.path);
        Expect(tolvex_endpoint_still_serves(&endpoint, &portNode) == 1, "the endpoint found does not serve");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[64];
    if (::openpty(&portMaster, &portSlave, name, nullptr, nullptr) != 0)
        Fail("no pseudo-terminal");
    portPath = name;
    if (::openpty(&otherMaster, &otherSlave, name, nullptr, nullptr) != 0)
        Fail("no pseudo-terminal");
    otherPath = name;
    ::fstat(portSlave, &portNode);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    if (data[0] & 1)
        FuzzListing(data + 1, size - 1);
    else
        FuzzFolderOfPorts(data + 1, size - 1);
    return 0;
}
