// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Whether a started program shares the tool's terminal (its standard input, output and error) or runs
// without one, its standard streams on /dev/null.
enum class StartedConsole { None, Shared };

// Starts the program named by arguments[0] with `arguments` as its argument vector, never through a shell.
// The program is looked for in the tool's own folder first, then on PATH. It gets the tool's environment and
// working directory and no open descriptor beyond its standard streams. Waits for it to end however long it
// takes; how it ended is not looked at. Returns 0 once it has ended, or the errno of a failed start.
int StartAndWait(const std::vector<std::string>& arguments, StartedConsole console);

// Writes "CreateProcess failed(<error>)\n" to `stream` when `error` is not 0.
void ReportFailedStart(int error, std::FILE* stream);
