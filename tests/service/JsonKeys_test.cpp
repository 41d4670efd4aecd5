// SPDX-License-Identifier: GPL-3.0-or-later
#include "JsonKeys.h"

#include <gtest/gtest.h>

TEST(JsonKeys, ARepeatedKeyIsFoundInAnyObjectAndOnlyThere) {
    struct Case {
        const char* json;
        bool repeated;
    };
    const Case cases[] = {
        {R"({"command":"list","id":1})", false},
        {R"({"command":"list","command":"delete"})", true},
        {R"({"command":"list","comm\u0061nd":"delete"})", true},
        {R"({"port":{"host":"a","host":"b"}})", true},
        {R"({"a":{"x":1},"b":{"x":1}})", false},
        {R"({"names":["command","command"]})", false},
        {R"({"text":"\"command\":1,\"command\":2"})", false},
        {R"([{"a":1},{"a":2}])", false},
        {R"({"a":[{"b":1,"b":2}]})", true},
        {R"({"a\\":1,"a":2})", false},
    };
    for (const Case& test : cases)
        EXPECT_EQ(json_keys::HasRepeatedKey(test.json), test.repeated) << test.json;
}
