// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What `tolvex --version` and `tolvex --help` tell.
QString ProgramVersion();
QString ProgramDescription();
