// SPDX-License-Identifier: GPL-3.0-or-later
// The line-control endpoint and a port's answers, on a real socket, a real terminal and a readiness set the
// fuzzer serves itself. The input is one client's stream, cut into sends that each pass a descriptor or
// none: the port's own terminal, an O_PATH handle of it, or another terminal. Properties:
// - a request reaches the port only whole, in order, with a known op, and with the port's descriptor passed
//   along its bytes;
// - requests sent whole, each with the port's descriptor, after nothing amiss, all reach the port;
// - every answer is a whole message with the op of the request it answers;
// - once the client has gone the port hears of it, and no descriptor the client passed is left open.

#include "CLineControlEndpoint.h"
#include "CPortLines.h"
#include "CReadinessSet.h"
#include "FuzzSupport.h"
#include "LineControlWire.h"
#include "PassedTerminals.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t MessageSize = sizeof(tolvex_line_message);

class RecordingPort : public CLineControlEndpoint::Handler, public CPortLines::Port {
public:
    std::unique_ptr<CPortLines> lines;
    std::vector<tolvex_line_message> requests;
    std::set<CLineControlEndpoint::ClientId> clients, gone;

    void OnLineRequest(CLineControlEndpoint::ClientId client, const tolvex_line_message& request) override {
        clients.insert(client);
        requests.push_back(request);
        lines->Handle(client, request, *this);
    }
    void OnLineClientGone(CLineControlEndpoint::ClientId client) override {
        lines->ClientGone(client);
        gone.insert(client);
    }
    void TakeApplicationFormat(const ApplicationFormat& format) override {
        Expect(format.dataBits >= 5 && format.dataBits <= 8, "a format with impossible data bits taken");
    }
    void TakeApplicationOutputs() override {}
    void TakeBreak(int durationMs) override { Expect(durationMs >= -1, "a break of negative length taken"); }
    int OutputLines() override { return TIOCM_DTR | TIOCM_RTS; }
};

std::shared_ptr<CReadinessSet> readiness;
RecordingPort* port = nullptr;
std::string endpointPath;
int portSlave = -1, portHandle = -1, otherSlave = -1;

std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

void ServeUntilQuiet() {
    for (int quiet = 0; quiet < 3;)
        quiet = readiness->Serve(0) > 0 ? 0 : quiet + 1;
}

struct Send {
    std::size_t start;
    std::size_t length;
    int kind; // 0 nothing passed, 1 the port, 2 an O_PATH handle of it, 3 another terminal
};

bool SendPart(int client, const std::string& bytes, const Send& part) {
    iovec data{const_cast<char*>(bytes.data() + part.start), part.length};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    const int passed[] = {-1, portSlave, portHandle, otherSlave};
    if (part.kind != 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &passed[part.kind], sizeof(int));
    }
    return ::sendmsg(client, &message, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(part.length);
}

bool Valid(const std::string& bytes, std::size_t index) {
    tolvex_line_message message{};
    std::memcpy(&message, bytes.data() + index * MessageSize, MessageSize);
    return message.magic == TOLVEX_LINE_MAGIC && message.op >= TOLVEX_LINE_GET_FORMAT &&
           message.op <= TOLVEX_LINE_BREAK;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int master = -1, otherMaster = -1;
    char name[64];
    if (::openpty(&master, &portSlave, name, nullptr, nullptr) != 0 ||
        ::openpty(&otherMaster, &otherSlave, nullptr, nullptr, nullptr) != 0)
        Fail("no pseudo-terminal");
    portHandle = ::open(name, O_PATH | O_CLOEXEC);
    readiness = CReadinessSet::MadeForWaiting();
    endpointPath = (FuzzFolder() / ".COM1.lines").string();
    port = new RecordingPort;
    port->lines = CPortLines::Open(endpointPath, name, readiness, *port);
    if (!port->lines || portHandle < 0)
        Fail("the endpoint could not be served");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string bytes;
    std::vector<Send> sends;
    for (std::size_t at = 0; at < size;) {
        const int kind = data[at] & 3;
        const std::size_t length = std::min<std::size_t>(data[at] >> 2, size - at - 1);
        if (length > 0)
            sends.push_back({bytes.size(), length, kind});
        bytes.append(reinterpret_cast<const char*>(data + at + 1), length);
        at += 1 + length;
    }
    ServeUntilQuiet();
    const std::size_t descriptorsBefore = OpenDescriptors();
    port->requests.clear();
    port->clients.clear();
    port->gone.clear();

    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, endpointPath.c_str(), endpointPath.size());
    Expect(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "connect");
    for (const Send& part : sends)
        if (!SendPart(client, bytes, part))
            break;
    ServeUntilQuiet();

    // What reached the port: the first messages of the stream, whole and known, each passed with the port.
    const std::vector<tolvex_line_message>& taken = port->requests;
    Expect(taken.size() <= bytes.size() / MessageSize, "more requests than whole messages");
    for (std::size_t k = 0; k < taken.size(); ++k) {
        Expect(std::memcmp(&taken[k], bytes.data() + k * MessageSize, MessageSize) == 0,
               "a request that is not the stream's next message");
        Expect(Valid(bytes, k), "an unknown request taken");
        bool withPort = false;
        for (const Send& part : sends)
            withPort = withPort || (part.kind == 1 && part.start < (k + 1) * MessageSize &&
                                    part.start + part.length > k * MessageSize);
        Expect(withPort, "a request taken without the port's descriptor");
    }
    // Whole, valid messages sent one by one with the port's descriptor, before anything else, all reach it.
    std::size_t proper = 0;
    while (proper < sends.size() && sends[proper].kind == 1 && sends[proper].start == proper * MessageSize &&
           sends[proper].length == MessageSize && Valid(bytes, proper))
        ++proper;
    Expect(taken.size() >= proper, "a proper request was not taken");

    // Each answer has the op of the request it answers; a wait's second message comes only after a change.
    std::vector<tolvex_line_message> answers(taken.size() + 1);
    const ssize_t answered = ::recv(client, answers.data(), answers.size() * MessageSize, MSG_DONTWAIT);
    const std::size_t count = answered > 0 ? static_cast<std::size_t>(answered) / MessageSize : 0;
    Expect(answered <= 0 || static_cast<std::size_t>(answered) % MessageSize == 0, "half an answer");
    Expect(count <= taken.size(), "more answers than requests");
    for (std::size_t k = 0; k < count; ++k)
        Expect(answers[k].magic == TOLVEX_LINE_MAGIC && answers[k].op == taken[k].op,
               "an answer to another request");

    ::close(client);
    ServeUntilQuiet();
    for (CLineControlEndpoint::ClientId id : port->clients)
        Expect(port->gone.contains(id), "the port did not hear that its client went");
    for (int round = 0; round < 10000 && PassedDescriptorsWaitingToClose() > 0; ++round)
        ::usleep(100);
    Expect(OpenDescriptors() == descriptorsBefore, "a descriptor was left open");
    return 0;
}
