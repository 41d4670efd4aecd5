// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The command line's hand-over of a bulk job to the running instance, on the control socket:
//   request  (Request, job, flags) + the file's absolute path (UTF-8)
//   answers  (Accepted, 0, 0) at once, and (Request, outcome, 0) + the job's messages when it has ended
// Outcomes: 0 done, 1 refused, 2 nothing to do. Messages are separated by zero bytes.
namespace transfer_request {

constexpr uint32_t Request = 9920;
constexpr uint32_t Accepted = 9921;

enum Job : uint32_t { Backup = 1, Restore = 2, Script = 3 };
constexpr uint32_t ReplaceFlag = 1;

std::string JoinMessages(const std::vector<std::string>& messages, std::size_t limit);
std::vector<std::string> SplitMessages(std::string_view payload);

} // namespace transfer_request
