// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ApiLineReader.h"
#include "ApiSocketTarget.h"

#include <QJsonObject>
#include <QObject>

#include <deque>
#include <functional>
#include <map>

class QSocketNotifier;

// A window's connection to a running Tolvex over its api.sock: requests answered at once are waited for
// (a short wait: the instance answers them from its event loop), those answered when their job ends are
// answered through a callback, and the `watch` events come as signals. Whatever arrives while a request
// waits is handed on from the event loop afterwards, in the order it came.
class CApiConnection : public QObject {
    Q_OBJECT
public:
    // How long a request answered at once may take before the instance counts as gone.
    static constexpr int ReplyWaitMs = 10000;
    using ReplyHandler = std::function<void(const QJsonObject& reply)>;

    explicit CApiConnection(QObject* parent = nullptr);
    ~CApiConnection() override;

    // Connects to the target once its folder and server passed their checks; says why not otherwise.
    ApiSocketTarget::Connection Open(const ApiSocketTarget& target);
    bool IsOpen() const { return m_socket >= 0; }
    void Close();

    // Sends the request and waits for its reply; a broken connection gives a "failed" reply and Closed.
    QJsonObject Call(QJsonObject request);
    // Sends the request; `handler` gets the reply once it comes (a "failed" one if the connection breaks).
    void Post(QJsonObject request, ReplyHandler handler);
    // The same with an open file handed over beside it, for the request's "descriptor"; the caller keeps
    // its own descriptor.
    void Post(QJsonObject request, int passedFile, ReplyHandler handler);

signals:
    // An event of `watch`.
    void EventArrived(const QJsonObject& event);
    // The instance closed the connection, or it broke.
    void Closed();

private:
    bool Send(QJsonObject& request, int passedFile = -1);
    // Reads what has arrived into lines; false once the connection has ended.
    bool ReadAvailable();
    // Reads until the reply of `id` is among the lines, or the wait ends.
    std::optional<QJsonObject> AwaitReply(qint64 id);
    void DeliverLines();
    void Broken();

    int m_socket = -1;
    // Owned; let go from the event loop, since the connection may end inside its own signal.
    QSocketNotifier* m_notifier = nullptr;
    ApiLineReader m_reader;
    std::deque<QJsonObject> m_lines;
    std::map<qint64, ReplyHandler> m_waiting;
    qint64 m_nextId = 1;
    bool m_deliveryQueued = false;
};
