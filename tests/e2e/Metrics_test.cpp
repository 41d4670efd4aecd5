// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadlessProgram.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The samples the Prometheus client library's parser reads from the text (or from the URL, with
// `source` an http address); an empty object when it refused them.
QJsonObject ParsedSamples(const QString& source, const std::string& text = {}) {
    // With an empty source the script gets no argument and parses the text written to its standard
    // input; otherwise it also gets the address. Closing the write channel ends that input. A
    // failed start returns an empty object silently, while a nonzero exit or a 20000 ms timeout
    // also records a test failure with the script's error output.
    QProcess parser;
    parser.start("/usr/bin/python3", source.isEmpty() ? QStringList{TOLVEX_PARSE_METRICS}
                                                      : QStringList{TOLVEX_PARSE_METRICS, source});
    if (!parser.waitForStarted(5000))
        return {};
    parser.write(QByteArray::fromStdString(text));
    parser.closeWriteChannel();
    if (!parser.waitForFinished(20000) || parser.exitCode() != 0) {
        ADD_FAILURE() << parser.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(parser.readAllStandardOutput()).object();
}

} // namespace

class MetricsTest : public HeadlessTest {
protected:
    // Uses EXPECT rather than ASSERT, so a failed run inside a polling loop is recorded and the
    // loop goes on with an empty object.
    QJsonObject CommandSamples() {
        const CommandResult metrics = RunCommand({"metrics"});
        EXPECT_EQ(metrics.exitCode, 0) << metrics.errors;
        return ParsedSamples({}, metrics.output);
    }
};

TEST_F(MetricsTest, TheCommandAndTheHttpAddressTellThePortsFiguresInTheTextFormat) {
    const int httpPort = FreeTcpPort();
    // Three ports give three link states: COM1 connected to the test's listener, COM2 listening on
    // a free port, and COM3 aimed at a free port nobody listens on.
    ASSERT_TRUE(StartProgram({"--metrics", QString::number(httpPort)}));
    ASSERT_TRUE(WaitUntilReady());
    Descriptor listener = ListenOn();
    ASSERT_EQ(
        RunCommand({"add", "COM1", "--tcp-client", QString("127.0.0.1:%1").arg(LocalPortOf(listener.Fd()))})
            .exitCode,
        0);
    Descriptor peer = AcceptFrom(listener, 15000);
    ASSERT_TRUE(WaitFor([&] { return LinkState("COM1") == "connected"; }, 15000));
    ASSERT_EQ(RunCommand({"add", "COM2", "--tcp-server", QString::number(FreeTcpPort())}).exitCode, 0);
    ASSERT_TRUE(WaitFor([&] { return LinkState("COM2") == "listening"; }, 15000));
    // A client whose peer refuses.
    ASSERT_EQ(
        RunCommand({"add", "COM3", "--tcp-client", QString("127.0.0.1:%1").arg(FreeTcpPort())}).exitCode, 0);
    Descriptor application = OpenSerial(LinkPath("COM1"));
    ASSERT_TRUE(application.IsOpen());
    // Five bytes out and three back should set COM1's byte counters to 5 toward the network and 3
    // toward the application.
    ASSERT_TRUE(application.Send("12345"));
    ASSERT_EQ(peer.Receive(5, 15000), "12345");
    ASSERT_TRUE(peer.Send("abc"));
    ASSERT_EQ(application.Receive(3, 15000), "abc");

    QJsonObject samples;
    ASSERT_TRUE(WaitFor(
        [&] {
            // Polled until COM3 shows at least one refused failure and one application is counted,
            // so the exact values below come from one later sample.
            samples = CommandSamples();
            return samples.value("tolvex_port_link_failures_total{kind=refused,port=COM3}").toDouble() >= 1 &&
                   samples.value("tolvex_applications{}").toDouble() == 1;
        },
        20000));
    // Only COM1 is connected, so links up is 1 while three ports exist.
    EXPECT_EQ(samples.value("tolvex_ports{}").toDouble(), 3);
    EXPECT_EQ(samples.value("tolvex_links_up{}").toDouble(), 1);
    EXPECT_EQ(samples.value("tolvex_port_bytes_total{direction=to_network,port=COM1}").toDouble(), 5);
    EXPECT_EQ(samples.value("tolvex_port_bytes_total{direction=to_application,port=COM1}").toDouble(), 3);
    EXPECT_EQ(samples.value("tolvex_port_link_up{port=COM1}").toDouble(), 1);
    EXPECT_EQ(samples.value("tolvex_port_link_up{port=COM2}").toDouble(), 0);
    EXPECT_EQ(samples.value("tolvex_port_link_state{port=COM2,state=listening}").toDouble(), 1);
    EXPECT_EQ(samples.value("tolvex_port_link_state{port=COM2,state=connected}").toDouble(), 0);
    EXPECT_EQ(samples.value("tolvex_port_connects_total{port=COM1}").toDouble(), 1);
    EXPECT_EQ(samples.value("tolvex_port_application_open{port=COM1}").toDouble(), 1);
    EXPECT_EQ(samples.value("tolvex_port_application_open{port=COM2}").toDouble(), 0);
    EXPECT_EQ(samples.value("tolvex_port_queue_bytes{port=COM1,queue=to_network}").toDouble(), 0);
    // The last change time must lie within 120 seconds of the test's own clock.
    const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    EXPECT_NEAR(samples.value("tolvex_port_last_change_timestamp_seconds{port=COM1}").toDouble(), now, 120);

    // The HTTP address must give the same sample names as the command, and the same byte count.
    const QJsonObject served = ParsedSamples(QString("http://127.0.0.1:%1/metrics").arg(httpPort));
    EXPECT_EQ(served.keys(), samples.keys());
    EXPECT_EQ(served.value("tolvex_port_bytes_total{direction=to_network,port=COM1}").toDouble(), 5);
    EXPECT_EQ(StopProgram(), 0);
    // With the program stopped, the command exits 1.
    EXPECT_EQ(RunCommand({"metrics"}).exitCode, 1);
}

TEST_F(MetricsTest, AMetricsAddressIsTakenOnlyWithHeadlessAndInItsForm) {
    // Each is refused with exit code 2 and a message naming --metrics: the option without
    // --headless, a port of 70000, a host name, and an IPv6 form.
    for (const QStringList& arguments :
         std::vector<QStringList>{{"--metrics", "9100"},
                                  {"--headless", "--metrics", "70000"},
                                  {"--headless", "--metrics", "localhost:9100"},
                                  {"--headless", "--metrics", "::1:9100"}}) {
        const CommandResult refused = RunCommand(arguments);
        EXPECT_EQ(refused.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(refused.errors.find("--metrics") != std::string::npos) << refused.errors;
    }
    // An address already taken leaves the ports running and says why.
    Descriptor taken = ListenOn();
    // The address is a port the test already listens on, yet the program still starts and becomes
    // ready.
    ASSERT_TRUE(StartProgram({"--metrics", QString("127.0.0.1:%1").arg(LocalPortOf(taken.Fd()))}));
    ASSERT_TRUE(WaitUntilReady());
    EXPECT_TRUE(WaitFor(
        [&] { return ErrorOutput().find("The metrics cannot be served on 127.0.0.1:") != std::string::npos; },
        15000))
        << ErrorOutput();
    // The metrics command still answers while the HTTP address could not be served.
    EXPECT_EQ(RunCommand({"metrics"}).exitCode, 0);
    EXPECT_EQ(StopProgram(), 0);
}
