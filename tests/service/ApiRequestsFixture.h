// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CApiRequests.h"
#include "TransferEngineFixture.h"
#include "WaitFor.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <vector>

// A started engine and the requests of its control socket, a client's lines handed to them as the socket
// would hand them and the replies kept in order.
class ApiRequestsTest : public TransferEngineTest {
protected:
    void SetUp() override {
        TransferEngineTest::SetUp();
        CApiRequests::Clients clients{[this](CApiRequests::ClientId, const QByteArray& line) {
                                          m_replies.push_back(QJsonDocument::fromJson(line).object());
                                          return true;
                                      },
                                      [](CApiRequests::ClientId) {},
                                      [](CApiRequests::ClientId) { return -1; },
                                      [](CApiRequests::ClientId) { return std::size_t{0}; }};
        m_requests = std::make_unique<CApiRequests>(*m_engine, *m_transfer, *m_names, *m_programLog,
                                                    std::move(clients), ServiceFiles({m_portDirectory}));
    }
    void TearDown() override {
        m_requests.reset();
        TransferEngineTest::TearDown();
    }

    void Send(const QJsonObject& request) {
        m_requests->HandleLine(1, QJsonDocument(request).toJson(QJsonDocument::Compact));
    }
    // The reply to the request, once it came; an empty object when none did.
    QJsonObject Call(const QJsonObject& request) {
        const std::size_t before = m_replies.size();
        Send(request);
        if (!WaitFor([&] { return m_replies.size() > before; }))
            return {};
        return m_replies[before];
    }

    std::unique_ptr<CApiRequests> m_requests;
    std::vector<QJsonObject> m_replies;
};
