// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

class CRuntimeFolder;

// Only one instance of the program runs per user: it holds an exclusive lock on a file in the runtime
// folder, which the kernel releases when the process ends in any way.
class CInstanceLock {
public:
    enum class Result { Acquired, HeldElsewhere, Failed };

    CInstanceLock() = default;
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;
    ~CInstanceLock();

    enum class Wait { No, Yes };

    // The lock file is never reached through a symbolic link. With Wait::Yes it waits while another
    // process holds the lock.
    Result Acquire(const CRuntimeFolder& folder, const std::string& name, Wait wait = Wait::No);
    // The errno of a failed Acquire.
    int Error() const { return m_error; }

private:
    int m_descriptor = -1;
    int m_error = 0;
};
