// SPDX-License-Identifier: GPL-3.0-or-later
#include "CStagedHostLookups.h"

#include <memory>

void CStagedHostLookups::Start(const std::vector<staged_hosts::Lookup>& lookups, Done done,
                               Answered answered) {
    // With nothing to look up, `done` gets an empty vector at once, before Start returns.
    if (lookups.empty())
        return done({});
    // Shared by every callback of the batch, it lives until the last callback and the queued
    // `done` call let go of it.
    struct Batch {
        std::vector<staged_hosts::Answer> answers;
        std::size_t waiting = 0;
        Done done;
    };
    auto batch = std::make_shared<Batch>();
    batch->answers.resize(lookups.size());
    batch->waiting = lookups.size();
    batch->done = std::move(done);
    // Each answer is stored at its lookup's index, so the answers keep the lookups' order whatever
    // order they arrive in.
    for (std::size_t index = 0; index < lookups.size(); ++index) {
        m_lookups.Start(
            lookups[index].query, [this, batch, index, answered](int error, const ResolvedAddress& found) {
                batch->answers[index] = staged_hosts::AnswerOf(error, found);
                if (answered)
                    answered();
                // `waiting` counts down from the number of lookups, and only the callback that
                // brings it to 0 goes on. For example, three lookups deliver on the third answer.
                if (--batch->waiting > 0)
                    return;
                // Delivered apart from the answer: a lookup may not be started from within one.
                QMetaObject::invokeMethod(
                    &m_receiver, [batch] { batch->done(std::move(batch->answers)); }, Qt::QueuedConnection);
            });
    }
}
