#pragma once

#include <QString>

// What `tolvex --version` and `tolvex --help` tell.
QString ProgramVersion();
QString ProgramDescription();
