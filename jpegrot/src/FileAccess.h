// File operations of the front end: loading a whole file, saving atomically, wildcard matching.
#pragma once

#include "BitStreamFile.h"

#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rotaq {

// Reads the whole regular file into stream and gives its last-write time. False when it cannot be read.
bool LoadFile(const std::string& path, TMemoryStream& stream, timespec& lastWrite);

// Saves bytes as path so that path holds either its old content or the whole new one, never a part: the bytes
// go to a temporary file in the same folder, which is synced and then renamed over path. With lastWrite the
// saved file gets that last-write time. An existing file's permissions are kept, and a symbolic link is saved
// through (the file it points to is replaced). False when anything failed;
// the temporary file is removed then.
bool SaveFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                        const std::optional<timespec>& lastWrite);

// "*" matches any run of characters, "?" any one character; everything else matches itself.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Names of the entries of folder (the current folder when empty) that match pattern, folders left out,
// sorted by name.
std::vector<std::string> MatchingFiles(const std::string& folder, const std::string& pattern);

}  // namespace rotaq
