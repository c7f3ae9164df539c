#pragma once
// Unpacking of downloaded archives (ZIP and tar.gz, through libarchive) that never writes outside the
// target folder and never fills the disk, and the two checks an update makes before it trusts what it unpacked: the published
// SHA-256 checksum and the executable format of a program file. Free of Qt so that the fuzzing harness
// builds it alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace safe_archive {

enum class ArchiveStatus {
    Ok,
    Unreadable, // not an archive libarchive reads, or damaged
    Unsafe,     // an absolute path, a ".." part, a link, a special file, a sparse or oversized entry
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

// How much an archive may unpack to. An update archive (the program with its templates, ExifTool) is some
// ten MB unpacked and compresses a few times at most; a "bomb" unpacks a small download to gigabytes.
struct ArchiveLimits
{
    std::uint64_t maxTotalBytes = 1024ULL * 1024 * 1024; // all entries together
    std::uint64_t maxEntryBytes = 512ULL * 1024 * 1024;  // one entry
    std::uint64_t maxEntries = 100000;
    // Unpacked bytes per archive byte, once the unpacked total passes `ratioFreeBytes` (a small
    // archive of text or of an empty database may shrink well beyond the ratio).
    std::uint64_t maxRatio = 100;
    std::uint64_t ratioFreeBytes = 16ULL * 1024 * 1024;
};

// Reads every entry and checks it: names, kinds (only files and folders; links of either kind are
// refused, an update archive needs none), sparse entries, sizes and ratio against the limits, counted from
// the data itself, not from what the headers claim. Nothing is written.
ArchiveResult InspectArchive(const std::string &archiveFile, const ArchiveLimits &limits = {});
ArchiveResult InspectArchive(const void *data, std::size_t size, const ArchiveLimits &limits = {});

// Checks the whole archive first; only when every entry is safe, extracts all of it below `targetDir`
// (which must exist), keeping the paths and the permission bits (without set-id bits).
ArchiveResult ExtractArchive(const std::string &archiveFile, const std::string &targetDir, const ArchiveLimits &limits = {});
ArchiveResult ExtractArchive(const void *data, std::size_t size, const std::string &targetDir,
                             const ArchiveLimits &limits = {});

// The SHA-256 checksum (64 lower-case hex digits) the manifest text gives for the file name. Two line
// forms are read: "<hex>  <name>" or "<hex> *<name>" (sha256sum) and "SHA256(<name>)= <hex>" (OpenSSL).
// Nothing when the name has no SHA-256 line or two lines disagree.
std::optional<std::string> PublishedSha256(std::string_view manifest, std::string_view fileName);

// Whether `candidate` (a whole file) is an ELF program for the system `reference` (the running program's
// header) was made for: the same class, byte order and machine, of type executable or shared object (what
// a PIE program is), with a program header table that names a program interpreter. A bare header, an
// object file or a library without an interpreter is refused.
bool ElfMatches(std::string_view candidate, std::string_view reference);

} // namespace safe_archive
