// SPDX-License-Identifier: GPL-3.0-or-later
#include "TransferRequest.h"

namespace transfer_request {

std::string JoinMessages(const std::vector<std::string>& messages, std::size_t limit) {
    std::string payload;
    for (const std::string& message : messages) {
        // Each message takes its length plus one zero byte. Messages are dropped whole from the
        // first that would pass the limit, never cut. Example: limit 10 with "abcd" and "efgh"
        // gives 5, then exactly 10 bytes.
        if (payload.size() + message.size() + 1 > limit)
            break; // the caller still learns the outcome
        payload += message;
        payload.push_back('\0');
    }
    return payload;
}

std::vector<std::string> SplitMessages(std::string_view payload) {
    std::vector<std::string> messages;
    while (!payload.empty()) {
        // A last message without a closing zero is still kept, and two zeros in a row give an
        // empty message: "a\0\0b" splits into "a", "" and "b".
        const std::size_t end = payload.find('\0');
        messages.emplace_back(payload.substr(0, end));
        payload.remove_prefix(end == std::string_view::npos ? payload.size() : end + 1);
    }
    return messages;
}

} // namespace transfer_request
