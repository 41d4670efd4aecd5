// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>

#include <functional>

class CApiClient;
class CStorePorts;

// Runs a command that changes ports: on the running Tolvex over api.sock, where it takes effect at once,
// else on the store, saying so on standard error. `done` sees a successful reply. The exit code.
int RunPortChange(const QJsonObject& request, const std::function<QJsonObject(CStorePorts& store)>& onStore,
                  const std::function<void(const QJsonObject& reply)>& done = {});

// Runs a command that needs the running Tolvex; `what` names it in the message when none runs.
// `live` gets the connected client; the exit code.
int RunLive(const char* what, const std::function<int(CApiClient& instance)>& live);
