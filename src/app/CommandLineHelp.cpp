// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLineHelp.h"

// The version text is the TOLVEX_VERSION macro fixed at build time; QStringLiteral builds the
// QString at compile time, so no conversion runs when --version asks for it.
QString ProgramVersion() {
    return QStringLiteral(TOLVEX_VERSION);
}

// The text under the usage of --help says what the program joins, where the ports, the store and
// the logs live, and which two environment variables move the ports' folder and set their group
// for a shared service.
QString ProgramDescription() {
    return QStringLiteral(
        "Virtual serial ports joined to network peers (TCP client or server, UDP, TLS, RFC 2217).\n"
        "\n"
        "Ports:  $XDG_RUNTIME_DIR/tolvex/<name> (else /tmp/tolvex-<uid>/<name>); an application opens\n"
        "        for example $XDG_RUNTIME_DIR/tolvex/COM3 as its serial port\n"
        "Store:  $XDG_CONFIG_HOME/tolvex/registry.db (else ~/.config/tolvex/registry.db)\n"
        "Logs:   the documents folder (else ~/Documents), then Tolvex/\n"
        "\n"
        "For a system service whose ports other users' programs open:\n"
        "  TOLVEX_RUNTIME_DIR  the folder of the ports in place of the one above\n"
        "  TOLVEX_PORT_GROUP   the group every port is given to, mode 0660");
}
