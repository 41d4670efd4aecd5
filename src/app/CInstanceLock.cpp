// SPDX-License-Identifier: GPL-3.0-or-later
#include "CInstanceLock.h"

#include "CRuntimeFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

CInstanceLock::~CInstanceLock() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

// flock is retried on EINTR. EWOULDBLOCK can only come from LOCK_NB and means another process
// holds the lock; any other error is Failed. On success the descriptor is kept, and the lock lasts
// until destruction.
CInstanceLock::Result CInstanceLock::Acquire(const CRuntimeFolder& folder, const std::string& name,
                                             Wait wait) {
    int descriptor = folder.OpenFile(name, O_RDWR | O_CREAT, 0600);
    if (descriptor < 0) {
        m_error = errno;
        return Result::Failed;
    }
    int result;
    do {
        result = ::flock(descriptor, wait == Wait::Yes ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        m_error = errno;
        ::close(descriptor);
        return m_error == EWOULDBLOCK ? Result::HeldElsewhere : Result::Failed;
    }
    m_descriptor = descriptor;
    return Result::Acquired;
}
