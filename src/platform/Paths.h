// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace tolvex_paths {

// $XDG_RUNTIME_DIR/tolvex, else /tmp/tolvex-<uid>, unless PortSharing names another. Holds the port links,
// the instance lock and the control socket; the start sequence makes and checks it (CRuntimeFolder) before
// anything uses it.
std::filesystem::path RuntimeDirectory();
// $XDG_CONFIG_HOME/tolvex, else ~/.config/tolvex; made when missing, and closed to others (mode 0700)
// when it is ours. A relative XDG_* variable counts as unset.
std::filesystem::path ConfigDirectory();
// The store database: ConfigDirectory()/registry.db.
std::filesystem::path StoreDatabasePath();
// The user's documents folder (XDG documents dir, else ~/Documents) plus "Tolvex"; not created here.
std::filesystem::path LogDirectory();

} // namespace tolvex_paths
