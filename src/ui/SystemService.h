// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <filesystem>

// Why the system service cannot be reached on its socket, in the interface language: the user is not in
// the group that may manage it (and how an administrator adds them), it does not run, or the system's own
// error. Empty when a Tolvex answers there.
QString SystemServiceRefusal(const std::filesystem::path& socket);
