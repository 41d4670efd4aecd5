// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CreationBlock.h"

#include <optional>
#include <string>
#include <sys/types.h>

// The creation block as a POSIX shared-memory object of 120 bytes, mode 0600, created (or opened, when
// it exists) at construction; its name is removed again at destruction when this instance made the object
// and the name still names it. An object found there belongs to the instance that made it (another of
// this user's, with another runtime folder), which may still be serving it.
// The name is machine-wide: an object of that name that belongs to another user is never used (another
// user's program could otherwise read or rewrite the requests), so a second user's instance runs without
// the block and says why.
//
// TOLVEX_CREATE_BLOCK_NAME, when set to a name of the form "/name", replaces the default name; the tests
// use it so that parallel runs do not share one object, and two users on one machine may use it to give
// each instance and its requesting programs a block of their own.
class CSharedCreationBlock {
public:
    static constexpr const char* DefaultName = "/Tolvex_Create_VSP_Information";
    static constexpr const char* NameVariable = "TOLVEX_CREATE_BLOCK_NAME";

    // The default name, or the variable's value when it is a valid object name.
    static std::string Name();

    CSharedCreationBlock();
    ~CSharedCreationBlock();
    CSharedCreationBlock(const CSharedCreationBlock&) = delete;
    CSharedCreationBlock& operator=(const CSharedCreationBlock&) = delete;

    bool IsReady() const { return m_fd >= 0; }
    // The errno of a failed creation; 0 when ready.
    int Error() const { return m_error; }
    const std::string& ObjectName() const { return m_name; }

    // The block as it is now. Read with a plain read, not through a mapping, so that a writer shrinking
    // the object cannot bring the program down; nullopt when it is not ready or no longer holds 120 bytes.
    std::optional<creation_block::Bytes> Read() const;

private:
    std::string m_name;
    int m_fd = -1;
    int m_error = 0;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    // This instance made the object (it did not exist).
    bool m_made = false;
};
