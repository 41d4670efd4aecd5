// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>

#include <cstddef>

// Which way bytes pass a port: from its application to the network, or from the network to it.
enum class TrafficDirection { ToNetwork, ToApplication };

// The point on a port's data path where a monitor hears its bytes as they pass and the serial line events
// between them. It sits on the path of every byte, so a port nobody monitors pays one test of a pointer.
class CTrafficTap {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void OnBytes(TrafficDirection direction, const unsigned char* data, std::size_t length) = 0;
        // `kind` names the event ("baud_rate", "dtr", "modem_lines", ...), `values` its values.
        virtual void OnLineEvent(const char* kind, const QJsonObject& values) = 0;
    };

    void SetListener(Listener* listener) { m_listener = listener; }
    bool Listened() const { return m_listener != nullptr; }

    void Bytes(TrafficDirection direction, const unsigned char* data, std::size_t length) {
        if (m_listener != nullptr && length > 0) [[unlikely]]
            m_listener->OnBytes(direction, data, length);
    }
    void LineEvent(const char* kind, const QJsonObject& values) {
        if (m_listener != nullptr)
            m_listener->OnLineEvent(kind, values);
    }

private:
    Listener* m_listener = nullptr;
};
