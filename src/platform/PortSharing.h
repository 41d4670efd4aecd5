// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

// Tolvex as a system service for the programs of other users: TOLVEX_RUNTIME_DIR names the folder of the
// ports in place of the user's runtime folder, and TOLVEX_PORT_GROUP a group that is given every port's
// device with mode 0660, so that its members can open the ports. With neither set, the ports are private to
// the user, as always.
class PortSharing {
public:
    // The setting of this process's environment, read at the first call.
    static const PortSharing& Configured();

    // The folder TOLVEX_RUNTIME_DIR names; empty when it is not set.
    const std::filesystem::path& RuntimeFolder() const { return m_runtimeFolder; }
    // TOLVEX_PORT_GROUP is set.
    bool SharesPorts() const { return m_sharesPorts; }
    // TOLVEX_ADMIN_GROUP is set: the members of that group may control the running program, through a
    // control socket in the admin folder (TOLVEX_ADMIN_DIR, else /run/tolvex-admin).
    bool HasAdminGroup() const { return m_hasAdminGroup; }
    gid_t AdminGroup() const { return m_adminGroup; }
    const std::filesystem::path& AdminFolder() const { return m_adminFolder; }
    // Why the setting cannot be used; empty when it can.
    const std::string& Problem() const { return m_problem; }
    // Gives the device open as `fd` to the group, mode 0660; with no group set, makes it the user's alone
    // (mode 0600: a pseudo-terminal starts 0620 with group tty, which lets `write` put text into the port).
    // False with errno set when the device's access cannot be set.
    bool SetDeviceAccess(int fd) const;

private:
    PortSharing();

    std::filesystem::path m_runtimeFolder;
    bool m_sharesPorts = false;
    bool m_groupFound = false;
    gid_t m_group = 0;
    bool m_hasAdminGroup = false;
    gid_t m_adminGroup = 0;
    std::filesystem::path m_adminFolder;
    std::string m_problem;
};
