// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortJson.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Text that is not a JSON object gives an empty object.
QJsonObject Parse(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Settings followed by Apply must give back equal settings. far_end packs data bits 7 and parity 3
// into the text "7E". bypass_partner is shown as null, and it is removed before the settings are
// given back.
TEST(PortJson, SettingsReadBackIntoAnEqualPort) {
    CVSPDataBasic port;
    port.PortName = "COM7";
    port.VspMode = PortMode::Udp;
    port.PeerName = "::1";
    port.PeerPort = 4001;
    port.LocalAddr = "127.0.0.1";
    port.LocalPort = 4002;
    port.Sync = port.StrictBaudrate = port.LogData = port.LogSystem = true;
    port.FarEndDataBits = 7;
    port.FarEndParity = 3;
    port.PortComments = "line printer";
    port.TlsTrust = SystemTrustStore;
    port.TlsServerName = "converter.example";

    const QJsonObject settings = port_json::Settings(port);
    EXPECT_EQ(settings.value("far_end").toString(), "7E");
    EXPECT_TRUE(settings.value("bypass_partner").isNull());
    QJsonObject given = settings;
    given.remove("bypass_partner");
    CVSPDataBasic copy;
    // The copy starts empty and must read back equal, so with true the name in the settings is
    // taken as well. With false, a name is refused in the cases below.
    ASSERT_FALSE(port_json::Apply(given, true, copy).IsRefused());

    EXPECT_EQ(port_json::Settings(copy), settings);
}

TEST(PortJson, OnlyTheFieldsGivenChange) {
    CVSPDataBasic port;
    port.PortName = "COM3";
    port.PeerName = "10.0.0.5";
    port.SSLUse = true;

    // Fields missing from the object keep their values, and a null far_end is accepted.
    ASSERT_FALSE(port_json::Apply(Parse(R"({"comment":"new","far_end":null})"), false, port).IsRefused());

    EXPECT_EQ(port.PortComments, "new");
    EXPECT_EQ(port.PeerName, "10.0.0.5");
    EXPECT_EQ(port.SSLUse, 1);
    EXPECT_EQ(port.PortName, "COM3");
}

// A wrong type or an unknown or unchangeable field gives BadRequest. The right type with a value
// out of range gives OutOfRange. In every case the port is left untouched, even though a good
// comment is given next to the bad field.
TEST(PortJson, AWrongFieldIsRefusedAndChangesNothing) {
    const struct {
        const char* json;
        const char* code;
    } cases[] = {
        {R"({"comment":"x","colour":"red"})", port_json::BadRequest},
        {R"({"comment":"x","name":"COM9"})", port_json::BadRequest},
        {R"({"comment":"x","bypass_partner":"COM9"})", port_json::BadRequest},
        {R"({"comment":"x","tls":1})", port_json::BadRequest},
        {R"({"comment":"x","host_port":"4001"})", port_json::BadRequest},
        {R"({"comment":"x","host_port":4001.5})", port_json::BadRequest},
        {R"({"comment":"x","host_port":0})", port_json::OutOfRange},
        {R"({"comment":"x","local_port":65536})", port_json::OutOfRange},
        {R"({"comment":"x","mode":"serial"})", port_json::OutOfRange},
        {R"({"comment":"x","far_end":"9E"})", port_json::OutOfRange},
        {R"({"comment":"x","far_end":"7X"})", port_json::OutOfRange},
        {R"({"comment":"x","far_end":""})", port_json::OutOfRange},
        {R"({"comment":"x","far_end":7})", port_json::BadRequest},
    };
    for (const auto& refused : cases) {
        CVSPDataBasic port;
        port.PortName = "COM3";
        port.PortComments = "kept";

        const port_json::Refusal refusal = port_json::Apply(Parse(refused.json), false, port);

        EXPECT_EQ(refusal.code, refused.code) << refused.json;
        EXPECT_FALSE(refusal.message.empty());
        EXPECT_EQ(port.PortComments, "kept") << refused.json;
    }
}

// The text is an optional data-bit count from 5 to 8, then an optional parity letter in either
// case. N, O, E, M and S read as 1 to 5, and a missing part reads as 0.
TEST(PortJson, FarEndTakesEitherPartAloneAndAnyCaseOfParity) {
    const struct {
        const char* text;
        int32_t dataBits;
        int32_t parity;
    } cases[] = {{"7E", 7, 3}, {"8n", 8, 1}, {"5", 5, 0}, {"S", 0, 5}, {"8M", 8, 4}, {"6O", 6, 2}};
    for (const auto& entry : cases) {
        // Starting at 0xFF shows that a missing part is written as 0 rather than left alone.
        uint8_t dataBits = 0xFF;
        uint8_t parity = 0xFF;
        EXPECT_TRUE(port_json::ReadFarEnd(entry.text, dataBits, parity)) << entry.text;
        EXPECT_EQ(dataBits, entry.dataBits) << entry.text;
        EXPECT_EQ(parity, entry.parity) << entry.text;
    }
    // Refused: a count outside 5 to 8, more than one letter, the letter before the digit, a space
    // between the parts, or a word.
    for (const char* wrong : {"", "4E", "9", "7EE", "E7", "7 E", "none"}) {
        uint8_t dataBits = 0;
        uint8_t parity = 0;
        EXPECT_FALSE(port_json::ReadFarEnd(wrong, dataBits, parity)) << wrong;
    }
}
