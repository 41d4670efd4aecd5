// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

// The whole content of a regular file. Anything else under that name (a FIFO, a device, a directory) is
// refused at once, never waited on: opening a FIFO would block until someone writes to it. A file larger
// than `limit` is refused too. nullopt with errno set when the file cannot be read.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& file, std::size_t limit);

// What to tell of a failed ReadRegularFile: the system's text ("[%d] %s\n"), but for a name that is no
// regular file a plain statement of that.
std::string RegularFileErrorText(int error);
