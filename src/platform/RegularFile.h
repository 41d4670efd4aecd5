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

// As ReadRegularFile, from an open descriptor (read from its start, its offset left alone).
std::optional<std::string> ReadRegularFile(int descriptor, std::size_t limit);

// Replaces the file's content: written beside it with mode 0600 (less when the umask asks for less), then
// renamed into place, so a failed write leaves any earlier file whole. Something under the name that is not
// a regular file is never replaced (EINVAL). 0, or the errno of the step that failed.
int ReplaceRegularFile(const std::filesystem::path& file, const void* bytes, std::size_t length);

// Writes the whole content into an open regular file from its start, cutting off what was beyond it, and
// flushes it to the disk. 0, or the errno of the step that failed (EINVAL for what is not a regular file).
int OverwriteRegularFile(int descriptor, const void* bytes, std::size_t length);

// What to tell of a failed ReadRegularFile: the system's text ("[%d] %s\n"), but for a name that is no
// regular file a plain statement of that.
std::string RegularFileErrorText(int error);
