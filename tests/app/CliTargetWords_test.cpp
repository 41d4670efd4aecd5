// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliTargetWords.h"

#include <gtest/gtest.h>

// --system and --user are removed when they appear before a command word or among its arguments.
// Words after "--" stay in place. So do all words after "run", even when no "--" comes first, as
// the case with "run prog --user" shows.
TEST(CliTargetWords, SystemAndUserAreTakenOutWhereTheyChooseTheTarget) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> left;
        std::optional<ApiSocketTarget::Kind> target;
        bool wrong;
    };
    using Kind = ApiSocketTarget::Kind;
    // Each case gives the input words, the words expected to be left, the expected target kind
    // (--user gives Own), and whether an error is expected.
    const Case cases[] = {
        {{"list"}, {"list"}, std::nullopt, false},
        {{"--system", "list"}, {"list"}, Kind::System, false},
        {{"status", "COM1", "--system"}, {"status", "COM1"}, Kind::System, false},
        {{"--user", "add", "--tcp-server", "4000"}, {"add", "--tcp-server", "4000"}, Kind::Own, false},
        {{"--system", "--user", "list"}, {"list"}, std::nullopt, true},
        {{"run", "--", "prog", "--system"}, {"run", "--", "prog", "--system"}, std::nullopt, false},
        {{"--system", "run", "prog", "--user"}, {"run", "prog", "--user"}, Kind::System, false},
        {{"add", "--comment", "x", "--", "--system"},
         {"add", "--comment", "x", "--", "--system"},
         std::nullopt,
         false},
    };
    for (const Case& test : cases) {
        std::vector<std::string> words = test.words;
        const cli_target_words::Taken taken = cli_target_words::Take(words);
        EXPECT_EQ(words, test.left);
        // Giving both --system and --user is an error and picks no target. The words are still
        // taken out of the list.
        EXPECT_EQ(!taken.error.empty(), test.wrong);
        EXPECT_EQ(taken.target.has_value(), test.target.has_value());
        // The kinds are compared only when both sides hold a target. The has_value check above
        // already catches a target on one side only.
        if (taken.target && test.target) {
            EXPECT_EQ(taken.target->GetKind(), *test.target);
        }
    }
}
