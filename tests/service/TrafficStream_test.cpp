// SPDX-License-Identifier: GPL-3.0-or-later
#include "CApiTrafficStream.h"
#include "TrafficText.h"
#include "WaitFor.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// A monitor client whose queue holds what the test says.
class TrafficStreamTest : public ::testing::Test {
protected:
    // The stream sends through Sent and reads the queue size from `queued`, so a test fills or
    // empties the queue just by setting that field.
    TrafficStreamTest()
        : stream([this](const QByteArray& line) { return Sent(line); }, [this] { return queued; }, nullptr) {}

    // Every line is parsed back into JSON and reported as sent.
    bool Sent(const QByteArray& line) {
        lines.push_back(QJsonDocument::fromJson(line).object());
        return true;
    }

    // The record points into `bytes` and `name` without copying, so both must stay alive until
    // OnTraffic returns.
    void Pass(const std::string& bytes, TrafficDirection direction = TrafficDirection::ToApplication) {
        TrafficRecord record;
        record.portName = &name;
        // A fixed time keeps the time field predictable; its last six digits, 123456, come back as
        // the fraction of a second.
        record.timeUs = 1765620000123456;
        record.direction = direction;
        record.data = reinterpret_cast<const unsigned char*>(bytes.data());
        record.length = bytes.size();
        stream.OnTraffic(record);
    }

    // `stream` is declared last, so `queued` and `lines`, which its callbacks use, are already
    // built when it is.
    const std::string name = "COM3";
    std::size_t queued = 0;
    std::vector<QJsonObject> lines;
    CApiTrafficStream stream;
};

} // namespace

TEST_F(TrafficStreamTest, BytesThatFitAreToldWithTheirTimeDirectionAndContent) {
    // The NUL and 0xFF bytes need the explicit length of 3, and the base64 data field carries them
    // through JSON intact.
    Pass(std::string("A\0\xff", 3), TrafficDirection::ToNetwork);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value("event"), "bytes");
    EXPECT_EQ(lines[0].value("name"), "COM3");
    EXPECT_EQ(lines[0].value("time"), "2025-12-13T10:00:00.123456Z");
    EXPECT_EQ(lines[0].value("direction"), "to_network");
    EXPECT_EQ(lines[0].value("length").toInteger(), 3);
    EXPECT_EQ(QByteArray::fromBase64(lines[0].value("data").toString().toLatin1()), QByteArray("A\0\xff", 3));
}

TEST_F(TrafficStreamTest, WhatDoesNotFitIsCountedAndToldBeforeTheNextLineThatFits) {
    queued = CApiTrafficStream::QueueShareBytes;
    Pass("12345");
    TrafficRecord event;
    event.kind = TrafficRecord::Kind::LineEvent;
    event.portName = &name;
    event.event = "dtr";
    stream.OnTraffic(event);
    Pass("678");
    EXPECT_TRUE(lines.empty());

    queued = 0;
    Pass("9");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].value("event"), "dropped");
    // 8 counts the 5 bytes of "12345" and the 3 of "678"; the dtr line event counts as 1 event,
    // and the notice comes before the "9" line.
    EXPECT_EQ(lines[0].value("bytes").toInteger(), 8);
    EXPECT_EQ(lines[0].value("events").toInteger(), 1);
    EXPECT_EQ(lines[1].value("length").toInteger(), 1);
}

TEST_F(TrafficStreamTest, ADropIsToldWhenRoomComesBackEvenIfNothingMorePasses) {
    queued = CApiTrafficStream::QueueShareBytes;
    Pass(std::string(1000, 'x'));
    queued = 0;
    // No record passes after the queue empties, so the drop notice has to come from the stream on
    // its own.
    ASSERT_TRUE(WaitFor([&] { return !lines.empty(); }, 5000));
    EXPECT_EQ(lines[0].value("event"), "dropped");
    EXPECT_EQ(lines[0].value("bytes").toInteger(), 1000);
}

TEST(TrafficText, EscapedTextLetsNothingThroughThatATerminalWouldActOn) {
    const std::vector<std::pair<std::string, QString>> cases = {
        {"AT\r\n", "AT\\r\\n"},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string("\0\x7f\xff", 3), "\\x00\\x7f\\xff"},
        {"a\\b\t", "a\\\\b\\t"},
    };
    // On failure, the raw input bytes are printed beside the mismatch.
    for (const auto& [bytes, shown] : cases)
        EXPECT_EQ(traffic_text::Escaped(QByteArray::fromStdString(bytes)), shown) << bytes;
}

TEST(TrafficText, HexDumpShowsSixteenBytesALineWithOffsetAndPrintables) {
    // The 18 bytes fill one 16-byte line and then start a second at offset 0010, where the
    // unprintable 0x01 shows as '.'.
    const QStringList lines = traffic_text::HexDump(QByteArray("0123456789abcdef\x01Z", 18));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "0000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef");
    EXPECT_EQ(lines[1], "0010  01 5a                                            .Z");
}
