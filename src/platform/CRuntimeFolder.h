// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

// A folder for what other users must never touch: the port links, the instance lock, the control socket.
// It is made when missing and used only when it is a real directory (never a symbolic link to one), owned
// by our user and granting no permission beyond the rules' mode, the way ssh-agent and systemd treat their
// runtime folders. A folder another user could write to would let them swap a port link for their own
// device. Files in it are opened relative to the folder and never through a symbolic link.
//
// The one link taken is one systemd made for the service it runs us as: a folder it names in
// RUNTIME_DIRECTORY may be a link to its private copy (RuntimeDirectoryPreserve= with DynamicUser=), which
// systemd made and keeps; the folder it leads to must pass the same checks.
class CRuntimeFolder {
public:
    struct Rules {
        // The mode a new folder gets; an existing folder granting any permission beyond it is refused.
        mode_t mode = 0700;
        // A folder of ours that an older version left open to others is given `mode` instead of refused.
        bool tightenOwnMode = false;
        // How a refusal names the folder and what follows from it.
        const char* name = "runtime folder";
        const char* consequence = "Tolvex stops; remove or correct the folder and start again.";
    };

    // Makes the folder when missing and checks it; IsUsable() tells whether it passed.
    // `group`: the group the folder is given once it passed (its members then get the group bits of the
    // mode); none leaves the folder's group as it is.
    static CRuntimeFolder Claim(const std::filesystem::path& path, Rules rules,
                                std::optional<gid_t> group = std::nullopt);
    static CRuntimeFolder Claim(const std::filesystem::path& path) { return Claim(path, Rules{}); }

    CRuntimeFolder() = default;
    CRuntimeFolder(CRuntimeFolder&& other) noexcept;
    CRuntimeFolder& operator=(CRuntimeFolder&& other) noexcept;
    CRuntimeFolder(const CRuntimeFolder&) = delete;
    CRuntimeFolder& operator=(const CRuntimeFolder&) = delete;
    ~CRuntimeFolder();

    bool IsUsable() const { return m_descriptor >= 0; }
    // Why the folder was refused, naming it; empty when usable.
    const std::string& Error() const { return m_error; }
    // The errno that stands for the refusal (EACCES for a folder of another user or open to others, ELOOP
    // for a symbolic link); 0 when usable.
    int ErrorCode() const { return m_errorCode; }
    const std::filesystem::path& Path() const { return m_path; }

    // Opens the file named `name` in the folder (O_CLOEXEC and O_NOFOLLOW added to `flags`); -1 with errno
    // set when it fails, ELOOP when the entry is a symbolic link.
    int OpenFile(const std::string& name, int flags, mode_t mode = 0600) const;

private:
    void Refuse(const Rules& rules, int code, const std::string& reason);

    std::filesystem::path m_path;
    int m_descriptor = -1;
    std::string m_error;
    int m_errorCode = 0;
};
