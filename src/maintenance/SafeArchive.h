#pragma once
// Unpacking of downloaded archives (ZIP and tar.gz, through libarchive) that never writes outside the
// target folder, and the two checks an update makes before it trusts what it unpacked: the published
// SHA-256 checksum and the executable format of a program file. Free of Qt so that the fuzzing harness
// builds it alone.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace safe_archive {

enum class ArchiveStatus {
    Ok,
    Unreadable, // not an archive libarchive reads, or damaged
    Unsafe,     // an absolute path, a ".." part, a link leading outside, or a special file
    WriteFailed // the target folder could not be written
};

struct ArchiveResult
{
    ArchiveStatus status = ArchiveStatus::Unreadable;
    std::string detail;               // the offending entry or libarchive's message
    std::vector<std::string> entries; // entry names in archive order (normalised, no leading "./")
    bool ok() const { return status == ArchiveStatus::Ok; }
};

// An entry name that stays inside the target: not empty, relative, no ".." part, no NUL.
// Returns the normalised name ("./" parts and repeated '/' dropped, a trailing '/' kept), or nothing.
std::optional<std::string> NormalisedEntryPath(std::string_view name);

// Whether a symbolic link stored at `entryPath` with the link text `target` resolves to a place inside
// the target folder (relative, and never climbing above the folder at any step).
bool LinkStaysInside(std::string_view entryPath, std::string_view target);

// Reads every entry header and checks it; nothing is written.
ArchiveResult InspectArchive(const std::string &archiveFile);
ArchiveResult InspectArchive(const void *data, std::size_t size);

// Checks the whole archive first; only when every entry is safe, extracts all of it below `targetDir`
// (which must exist), keeping the paths and the permission bits (without set-id bits).
ArchiveResult ExtractArchive(const std::string &archiveFile, const std::string &targetDir);
ArchiveResult ExtractArchive(const void *data, std::size_t size, const std::string &targetDir);

// The SHA-256 checksum (64 lower-case hex digits) the manifest text gives for the file name. Two line
// forms are read: "<hex>  <name>" or "<hex> *<name>" (sha256sum) and "SHA256(<name>)= <hex>" (OpenSSL).
// Nothing when the name has no SHA-256 line or two lines disagree.
std::optional<std::string> PublishedSha256(std::string_view manifest, std::string_view fileName);

// Whether `candidate` starts with an ELF header of an executable or shared object (what a PIE program
// is) of the same class, byte order and machine as `reference` (the running program's header).
bool ElfMatches(std::string_view candidate, std::string_view reference);

} // namespace safe_archive
