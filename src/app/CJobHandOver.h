// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CRuntimeFolder;

// The command line's side of handing a bulk job to the running instance over its control socket: sends
// the request from a socket of its own in the runtime directory and waits for the answer, for as long
// as the instance lives.
class CJobHandOver {
public:
    struct Result {
        bool answered = false;
        uint32_t outcome = 0;
        std::vector<std::string> messages;
        // Why there is no answer.
        std::string failure;
    };

    explicit CJobHandOver(const CRuntimeFolder& runtimeFolder);

    Result Run(uint32_t job, bool replace, const std::string& absolutePath);

private:
    // Whether the instance still holds the instance lock.
    bool InstanceRuns() const;

    const CRuntimeFolder& m_runtimeFolder;
};
