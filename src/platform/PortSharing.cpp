// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortSharing.h"

#include <cerrno>
#include <cstdlib>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* RuntimeFolderVariable = "TOLVEX_RUNTIME_DIR";
constexpr const char* PortGroupVariable = "TOLVEX_PORT_GROUP";
constexpr const char* AdminGroupVariable = "TOLVEX_ADMIN_GROUP";
constexpr const char* AdminFolderVariable = "TOLVEX_ADMIN_DIR";
constexpr const char* DefaultAdminFolder = "/run/tolvex-admin";

// An empty variable counts as unset, so a variable set to nothing leaves that setting off.
const char* SetValue(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value ? value : nullptr;
}

bool FindGroup(const std::string& name, gid_t& id) {
    // sysconf gives -1 when the system names no size, and 4096 bytes are tried then.
    long suggested = sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    group entry{};
    group* found = nullptr;
    int error;
    // getgrnam_r answers ERANGE while the buffer is too small for the entry, so the buffer is
    // doubled until it fits. A name with no group gives error 0 and a null `found`.
    while ((error = getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (error != 0 || !found)
        return false;
    id = found->gr_gid;
    return true;
}

} // namespace

// The environment is read once, when the object is first built; later changes to the variables are
// not seen.
const PortSharing& PortSharing::Configured() {
    static const PortSharing sharing;
    return sharing;
}

// Each failed setting writes m_problem, so when several fail only the last one checked is told.
PortSharing::PortSharing() {
    if (const char* folder = SetValue(RuntimeFolderVariable)) {
        m_runtimeFolder = folder;
        if (!m_runtimeFolder.is_absolute())
            m_problem = std::string(RuntimeFolderVariable) + " is not an absolute path: " + folder;
    }
    if (const char* group = SetValue(PortGroupVariable)) {
        // Sharing stays on even when the group is missing, so SetDeviceAccess fails with EINVAL
        // rather than quietly leaving the ports private.
        m_sharesPorts = true;
        m_groupFound = FindGroup(group, m_group);
        if (!m_groupFound)
            m_problem = std::string(PortGroupVariable) + " names no group of this system: " + group;
    }
    if (const char* group = SetValue(AdminGroupVariable)) {
        const char* folder = SetValue(AdminFolderVariable);
        m_adminFolder = folder ? folder : DefaultAdminFolder;
        if (!FindGroup(group, m_adminGroup))
            m_problem = std::string(AdminGroupVariable) + " names no group of this system: " + group;
        else if (!m_adminFolder.is_absolute())
            m_problem = std::string(AdminFolderVariable) + " is not an absolute path: " + folder;
        else
            m_hasAdminGroup = true;
    }
}

bool PortSharing::SetDeviceAccess(int fd) const {
    if (!m_sharesPorts)
        return fchmod(fd, 0600) == 0;
    if (!m_groupFound) {
        errno = EINVAL;
        return false;
    }
    // A uid of -1 leaves the owner as it is. The mode is set only after the group change succeeds.
    return fchown(fd, static_cast<uid_t>(-1), m_group) == 0 && fchmod(fd, 0660) == 0;
}
