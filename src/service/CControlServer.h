// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>

// One datagram that came in on the control socket.
struct ControlMessage {
    uint32_t message = 0;
    uint32_t wParam = 0;
    uint32_t lParam = 0;
    // The bytes after the 12-byte head; only for kinds registered with Payload::Allowed.
    std::string payload;
    // Where the sender's socket is bound; an unbound sender cannot be answered.
    sockaddr_un sender{};
    socklen_t senderLength = 0;
};

// The Unix datagram socket "control.sock" in the runtime directory (mode 0600), on which programs of the
// same user talk to the running instance. Every datagram starts with three little-endian unsigned 32-bit
// words: message number, wParam, lParam.
//
// Each message number has one handler, registered with Handle(). A kind registered with Payload::None
// takes exactly 12 bytes; one registered with Payload::Allowed takes the head plus up to MaxPayload
// bytes, given to the handler as `payload`. Datagrams of an unregistered number, of another size or
// shorter than the head are dropped unread. Handlers run on the thread that owns the server, one at a
// time; Reply() answers the sender at its bound address in the same form.
//
// Message numbers in use: 9912 and 9913 (the creation request of other programs), 9920 and 9921 (the
// command line's bulk jobs), 9930 (a second start asks the window to come to the front).
class CControlServer : public QObject {
    Q_OBJECT
public:
    static constexpr const char* SocketName = "control.sock";
    static constexpr std::size_t HeadSize = 12;
    static constexpr std::size_t MaxPayload = 8192;

    enum class Payload { None, Allowed };
    using Handler = std::function<void(const ControlMessage&)>;

    // Binds the socket, replacing a stale one left by an earlier run; the caller holds the instance lock
    // of the runtime directory, so no live instance listens there.
    explicit CControlServer(const std::filesystem::path& runtimeDirectory, QObject* parent = nullptr);
    ~CControlServer() override;

    bool IsListening() const { return m_fd >= 0; }
    // The errno of a failed bind; 0 when listening.
    int Error() const { return m_error; }
    const std::filesystem::path& SocketPath() const { return m_path; }

    // Makes `handler` the handler of the message number, replacing an earlier one.
    void Handle(uint32_t message, Payload payload, Handler handler);

    // Sends (message, wParam, lParam) and the payload to the sender of `to`. 0, or the errno of the
    // failure (EDESTADDRREQ when the sender is not bound to an address).
    int Reply(const ControlMessage& to, uint32_t message, uint32_t wParam, uint32_t lParam,
              std::string_view payload = {}) const;

    // Sends (message, wParam, lParam) to the control socket in the runtime directory from a socket of no
    // address, for a request that wants no answer. 0, or the errno of the failure.
    static int Notify(const std::filesystem::path& runtimeDirectory, uint32_t message, uint32_t wParam = 0,
                      uint32_t lParam = 0);

private:
    struct Kind {
        Payload payload;
        Handler handler;
    };

    void ReadDatagrams();
    void Dispatch(const unsigned char* bytes, std::size_t length, const sockaddr_un& sender,
                  socklen_t senderLength);

    std::filesystem::path m_path;
    int m_fd = -1;
    int m_error = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::map<uint32_t, Kind> m_kinds;
};
