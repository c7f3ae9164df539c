/*
 * Reads ZIP archives and plain or gzip-compressed tar archives through libarchive without trusting
 * their headers, reads checksum manifests, and compares ELF headers. walk is the single pass
 * behind the archive functions: it normalises each entry name, refuses links, special and sparse
 * entries, and counts the real data bytes against ArchiveLimits. Inspecting runs walk once with no
 * writer. Extracting runs it twice, first checking the whole archive and only then writing it
 * below the canonical target folder, so a refused archive writes nothing. PublishedSha256 looks up
 * one file's digest in a manifest, and ElfMatches compares a program file's header with a
 * reference header.
 */
#include "maintenance/SafeArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <algorithm>

namespace safe_archive {

namespace {

using ReaderPtr = std::unique_ptr<struct archive, int (*)(struct archive *)>;
using Opener = std::function<int(struct archive *)>;

// Only the two formats the update sites publish, ZIP and (gzip-compressed) tar.
ReaderPtr newReader()
{
    // archive_read_free is the deleter, so the reader is freed on every return from walk.
    ReaderPtr reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_none(reader.get());
    return reader;
}

// Splits at every '/' and keeps the empty parts. For example, "a//b/" gives a, "", b, "", and an
// empty text gives one empty part. NormalisedEntryPath drops the empty parts.
std::vector<std::string> splitParts(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        parts.emplace_back(path.substr(start, end - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

std::string errorText(struct archive *a)
{
    const char *text = archive_error_string(a);
    // libarchive may give no message; the fixed text keeps detail from being empty.
    return text ? text : "archive error";
}

// Bytes counted so far against the limits.
struct Tally
{
    // Held by reference, so the limits must outlive the tally, which lives only inside walk.
    const ArchiveLimits &limits;
    // The archive's size on disk or in memory. It is 0 when the size is unknown, and the ratio
    // check then divides by 1.
    std::uint64_t inputSize;
    std::uint64_t total = 0;
    std::uint64_t entries = 0;

    // Why `more` bytes of the current entry (which holds `entrySoFar` bytes with them) are too many.
    const char *refuse(std::uint64_t entrySoFar, std::uint64_t more)
    {
        // total grows before the checks, so the refused block is counted too.
        total += more;
        if (entrySoFar > limits.maxEntryBytes)
            return "entry too large";
        if (total > limits.maxTotalBytes)
            return "archive unpacks to too much";
        // Integer division of the total unpacked bytes by the input size. Example with a maxRatio
        // of 100 and a 1 000 000-byte archive: once the total is past the ratio-free amount and
        // reaches 100 000 000 bytes, 100 000 000 / 1 000 000 = 100 and the archive is refused.
        if (total > limits.ratioFreeBytes && total / std::max<std::uint64_t>(inputSize, 1) >= limits.maxRatio)
            return "archive unpacks to too much for its size";
        return nullptr;
    }
};

// One pass over the archive. Without a writer the data is read and counted; with one, each checked entry
// is written below `targetDir`.
ArchiveResult walk(const Opener &open, std::uint64_t inputSize, const ArchiveLimits &limits, struct archive *writer,
                   const std::string &targetDir)
{
    ArchiveResult result;
    ReaderPtr reader = newReader();
    // When the archive cannot be opened, only detail is set and status keeps its default.
    if (open(reader.get()) != ARCHIVE_OK) {
        result.detail = errorText(reader.get());
        return result;
    }
    Tally tally{limits, inputSize};
    struct archive_entry *entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            result.status = ArchiveStatus::Unreadable;
            result.detail = errorText(reader.get());
            return result;
        }
        const char *rawName = archive_entry_pathname(entry);
        // An absolute name, a '..' part, a backslash or a NUL in the name refuses the whole
        // archive, not just that entry.
        const std::optional<std::string> name = NormalisedEntryPath(rawName ? rawName : "");
        const std::string shown = rawName ? rawName : "";
        // Returns a copy of result marked Unsafe and named with the raw entry name, so each
        // refusal reports the name as the archive itself gives it.
        const auto unsafe = [&result, &shown](const char *why) {
            result.status = ArchiveStatus::Unsafe;
            result.detail = shown + ": " + why;
            return result;
        };
        if (!name)
            return unsafe("path leaves the folder");
        // No links of either kind: each link's text may look harmless alone and still lead out through
        // another link, and writing through one lands wherever it points.
        const mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry))
            return unsafe("hard link");
        if (type == AE_IFLNK || archive_entry_symlink(entry))
            return unsafe("link");
        if (type != AE_IFREG && type != AE_IFDIR)
            return unsafe("special file");
        // A sparse entry's holes become real disk space on writing.
        if (archive_entry_sparse_count(entry) > 0)
            return unsafe("sparse file");
        // The header size is a first, cheap refusal. The real byte count further down is what
        // decides, because a header can understate the size.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0
            && std::uint64_t(archive_entry_size(entry)) > limits.maxEntryBytes)
            return unsafe("entry too large");
        // Folder entries count toward the entry limit too.
        if (++tally.entries > limits.maxEntries)
            return unsafe("too many entries");
        // The name is recorded before the data is read, so when a refusal comes from the data, the
        // list ends with the refused entry.
        result.entries.push_back(*name);

        if (writer) {
            // The normalised name is joined to the canonical target folder, not the raw name, so
            // '.' parts and repeated slashes never reach the writer.
            archive_entry_set_pathname(entry, (targetDir + "/" + *name).c_str());
            // Only the permission bits are kept, which drops the set-user-id, set-group-id and
            // sticky bits. The owner ids are set to 0.
            archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
            archive_entry_set_uid(entry, 0);
            archive_entry_set_gid(entry, 0);
            if (archive_write_header(writer, entry) != ARCHIVE_OK) {
                result.status = ArchiveStatus::WriteFailed;
                result.detail = shown + ": " + errorText(writer);
                return result;
            }
        }
        // Only regular files carry data; a folder entry goes straight to finishing.
        if (type == AE_IFREG) {
            // The data counted as it really comes, so that a header that understates a size changes nothing.
            std::uint64_t entryBytes = 0;
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int d = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (d == ARCHIVE_EOF)
                    break;
                if (d != ARCHIVE_OK) {
                    result.status = ArchiveStatus::Unreadable;
                    result.detail = shown + ": " + errorText(reader.get());
                    return result;
                }
                // A block that does not follow on the previous one leaves a hole: a sparse entry.
                if (offset < 0 || std::uint64_t(offset) != entryBytes)
                    return unsafe("sparse file");
                entryBytes += size;
                // entryBytes already includes this block. refuse checks it against the per-entry
                // limit and adds the block to the archive total.
                if (const char *why = tally.refuse(entryBytes, size))
                    return unsafe(why);
                // Writes at the reader's offset, which the check above has made equal to the
                // number of bytes already written.
                if (writer && archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
                    result.status = ArchiveStatus::WriteFailed;
                    result.detail = shown + ": " + errorText(writer);
                    return result;
                }
            }
            // Data that ends before the size the header gives leaves a hole at the end.
            if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0
                && std::uint64_t(archive_entry_size(entry)) != entryBytes)
                return unsafe("sparse file");
        }
        // Each entry is finished, folders included, so that the writer applies its permissions and
        // times.
        if (writer && archive_write_finish_entry(writer) != ARCHIVE_OK) {
            result.status = ArchiveStatus::WriteFailed;
            result.detail = shown + ": " + errorText(writer);
            return result;
        }
    }
    // Reached only at ARCHIVE_EOF, after every entry has passed.
    result.status = ArchiveStatus::Ok;
    return result;
}

ArchiveResult extract(const Opener &open, std::uint64_t inputSize, const ArchiveLimits &limits, const std::string &targetDir)
{
    // The first pass only reads and counts. With no writer nothing touches the disk, so any
    // refusal leaves the target folder as it was.
    ArchiveResult checked = walk(open, inputSize, limits, nullptr, targetDir);
    if (!checked.ok())
        return checked;
    // The real folder, so that no link among its parents makes the writer's link check refuse it.
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(targetDir, ec);
    if (ec || !std::filesystem::is_directory(real)) {
        checked.status = ArchiveStatus::WriteFailed;
        checked.detail = targetDir + ": no such folder";
        return checked;
    }
    // These libarchive options refuse to write through a symbolic link in the path and refuse
    // names containing '..', in addition to walk's own checks.
    std::unique_ptr<struct archive, int (*)(struct archive *)> writer(archive_write_disk_new(), archive_write_free);
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME
                                                     | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                                     | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    // The second pass reopens the archive with the same opener and repeats every check while
    // writing.
    ArchiveResult written = walk(open, inputSize, limits, writer.get(), real.string());
    // Closing the writer can still apply settings it held back, such as folder times and
    // permissions, so a failure here counts as a write failure.
    if (written.ok() && archive_write_close(writer.get()) != ARCHIVE_OK) {
        written.status = ArchiveStatus::WriteFailed;
        written.detail = errorText(writer.get());
    }
    return written;
}

std::uint64_t fileSize(const std::string &file)
{
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    // A size that cannot be read becomes 0, which makes the ratio check divide by 1.
    return ec ? 0 : size;
}

Opener fileOpener(const std::string &file)
{
    // Captures the name by value and reads in 64 KiB blocks. Each call opens the file anew, which
    // is what lets extract walk it twice.
    return [file](struct archive *a) { return archive_read_open_filename(a, file.c_str(), 64 * 1024); };
}

Opener memoryOpener(const void *data, std::size_t size)
{
    // Captures only the pointer, so the caller's bytes must stay alive through both passes of
    // extract.
    return [data, size](struct archive *a) { return archive_read_open_memory(a, data, size); };
}

// Exactly 64 hexadecimal digits in either case, the length of a SHA-256 digest written in
// hexadecimal.
bool isHex64(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

unsigned readHalf(std::string_view header, std::size_t offset, bool bigEndian)
{
    const auto b0 = static_cast<unsigned char>(header[offset]);
    const auto b1 = static_cast<unsigned char>(header[offset + 1]);
    // Example: the bytes 0x00 0x3E give 0x003E read big-endian and 0x3E00 read little-endian.
    return bigEndian ? (b0 << 8U) | b1 : (b1 << 8U) | b0;
}

// An unsigned field of `bytes` bytes (4 or 8) at `offset`; the caller has checked that it lies inside.
std::uint64_t readWord(std::string_view data, std::size_t offset, unsigned bytes, bool bigEndian)
{
    // Example: the 4 bytes 01 02 03 04 give 0x04030201 read little-endian and 0x01020304 read
    // big-endian.
    std::uint64_t value = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        const auto b = static_cast<unsigned char>(data[offset + (bigEndian ? i : bytes - 1 - i)]);
        value = (value << 8U) | b;
    }
    return value;
}

} // namespace

std::optional<std::string> NormalisedEntryPath(std::string_view name)
{
    // A leading '/', a backslash or a NUL anywhere refuses the name outright.
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos
        || name.find('\\') != std::string_view::npos)
        return std::nullopt;
    std::string out;
    for (const std::string &part : splitParts(name)) {
        // Empty parts and '.' parts are dropped, so "./a//b" becomes "a/b".
        if (part.empty() || part == ".")
            continue;
        // Any '..' part refuses the name, even one that would stay inside, as in "a/../b".
        if (part == "..")
            return std::nullopt;
        if (!out.empty())
            out += '/';
        out += part;
    }
    // A name made only of slashes and dots, such as "./", names nothing and is refused.
    if (out.empty())
        return std::nullopt;
    // A trailing slash, which marks a folder entry, is kept, so "a/b/" stays "a/b/".
    if (name.back() == '/')
        out += '/';
    return out;
}

ArchiveResult InspectArchive(const std::string &archiveFile, const ArchiveLimits &limits)
{
    // An empty target is passed; with no writer, walk never uses it.
    return walk(fileOpener(archiveFile), fileSize(archiveFile), limits, nullptr, {});
}

ArchiveResult InspectArchive(const void *data, std::size_t size, const ArchiveLimits &limits)
{
    return walk(memoryOpener(data, size), size, limits, nullptr, {});
}

ArchiveResult ExtractArchive(const std::string &archiveFile, const std::string &targetDir, const ArchiveLimits &limits)
{
    return extract(fileOpener(archiveFile), fileSize(archiveFile), limits, targetDir);
}

ArchiveResult ExtractArchive(const void *data, std::size_t size, const std::string &targetDir, const ArchiveLimits &limits)
{
    return extract(memoryOpener(data, size), size, limits, targetDir);
}

std::optional<std::string> PublishedSha256(std::string_view manifest, std::string_view fileName)
{
    // An empty name never matches anything.
    if (fileName.empty())
        return std::nullopt;
    std::optional<std::string> found;
    std::size_t start = 0;
    while (start < manifest.size()) {
        std::size_t end = manifest.find('\n', start);
        if (end == std::string_view::npos)
            end = manifest.size();
        std::string_view line = manifest.substr(start, end - start);
        start = end + 1;
        // Trailing CR, space and tab characters are trimmed, so a manifest with CRLF line ends
        // reads the same as one with LF.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);

        std::string_view hex;
        std::string_view name;
        constexpr std::string_view openssl = "SHA256(";
        // The form "SHA256(name)= digest". rfind takes the last ")=", so a name that itself
        // contains ")=" still splits correctly.
        if (line.substr(0, openssl.size()) == openssl) {
            const std::size_t close = line.rfind(")=");
            if (close == std::string_view::npos || close < openssl.size())
                continue;
            name = line.substr(openssl.size(), close - openssl.size());
            hex = line.substr(close + 2);
            while (!hex.empty() && hex.front() == ' ')
                hex.remove_prefix(1);
        } else if (line.size() > 66 && isHex64(line.substr(0, 64)) && line[64] == ' '
                   && (line[65] == ' ' || line[65] == '*')) {
            // The other form: 64 hex digits, a blank, then a blank or '*', then the name. A line
            // longer than 66 characters ensures the name is not empty.
            hex = line.substr(0, 64);
            name = line.substr(66);
        } else {
            continue;
        }
        // Lines for other files, and lines whose digest is not 64 hex digits, are skipped.
        if (name != fileName || !isHex64(hex))
            continue;
        const std::string value = lower(hex);
        // The same name listed twice with different digests gives no answer at all. Repeats of the
        // same digest, in either letter case, are accepted.
        if (found && *found != value)
            return std::nullopt;
        found = value;
    }
    return found;
}

bool ElfMatches(std::string_view candidate, std::string_view reference)
{
    // The 16-byte identification block is followed by e_type at offset 16 and e_machine at offset
    // 18, two bytes each.
    constexpr std::size_t identification = 20; // identification, e_type and e_machine
    if (candidate.size() < identification || reference.size() < identification)
        return false;
    // Both buffers must start with the ELF signature.
    if (std::memcmp(candidate.data(), "\x7f" "ELF", 4) != 0 || std::memcmp(reference.data(), "\x7f" "ELF", 4) != 0)
        return false;
    // Class (32/64 bit) and byte order must agree.
    if (candidate[4] != reference[4] || candidate[5] != reference[5] || candidate[6] != 1)
        return false;
    // Only class 1 or 2 (32 or 64 bit) and byte order 1 or 2 (little or big endian) are accepted.
    // The two files already agree, so checking the candidate is enough.
    if ((candidate[4] != 1 && candidate[4] != 2) || (candidate[5] != 1 && candidate[5] != 2))
        return false;
    const bool wide = candidate[4] == 2;
    const bool bigEndian = candidate[5] == 2;
    const unsigned type = readHalf(candidate, 16, bigEndian);
    constexpr unsigned executable = 2, sharedObject = 3;
    // Shared-object types pass as well because position-independent executables use that type. The
    // interpreter check below is what sets them apart from plain libraries.
    if (type != executable && type != sharedObject)
        return false;
    // The reference's machine field is read with the candidate's byte order, which the earlier
    // check has made the same.
    if (readHalf(candidate, 18, bigEndian) != readHalf(reference, 18, bigEndian))
        return false;

    // The program header table, and in it the program interpreter: what a program started by the system
    // has and a plain library or a bare header has not.
    const std::size_t headerSize = wide ? 64 : 52;
    // The full ELF header: 52 bytes for 32-bit files, 64 bytes for 64-bit files.
    if (candidate.size() < headerSize)
        return false;
    // e_phoff, the offset of the program header table. e_phentsize and e_phnum are read next.
    const std::uint64_t tableOffset = wide ? readWord(candidate, 32, 8, bigEndian) : readWord(candidate, 28, 4, bigEndian);
    const unsigned entrySize = readHalf(candidate, wide ? 54 : 42, bigEndian);
    const unsigned entries = readHalf(candidate, wide ? 56 : 44, bigEndian);
    // The entry size must be the standard size for the class. The division form checks that the
    // whole table fits in the file without multiplying entries by entrySize, which could overflow.
    if (entrySize != (wide ? 56U : 32U) || entries == 0 || tableOffset > candidate.size()
        || (candidate.size() - tableOffset) / entrySize < entries)
        return false;
    constexpr std::uint64_t interpreter = 3; // PT_INTERP
    for (unsigned i = 0; i < entries; ++i) {
        // Cannot pass the end of the buffer, because the check above ensured that entries ×
        // entrySize bytes lie after tableOffset.
        const std::size_t at = std::size_t(tableOffset) + std::size_t(i) * entrySize;
        if (readWord(candidate, at, 4, bigEndian) != interpreter)
            continue;
        // p_offset and p_filesz of the interpreter entry, read from their positions for each
        // class.
        const std::uint64_t offset = wide ? readWord(candidate, at + 8, 8, bigEndian) : readWord(candidate, at + 4, 4, bigEndian);
        const std::uint64_t size = wide ? readWord(candidate, at + 32, 8, bigEndian) : readWord(candidate, at + 16, 4, bigEndian);
        // The interpreter path must lie inside the file and hold at least one character plus its
        // terminating NUL.
        if (size < 2 || offset > candidate.size() || candidate.size() - offset < size)
            return false;
        const std::string_view path = candidate.substr(std::size_t(offset), std::size_t(size));
        // Only the first interpreter entry is examined. Its path must start with '/' and contain
        // exactly one NUL, at the very end, as in "/x\0".
        return path.front() == '/' && path.back() == '\0' && path.find('\0') == path.size() - 1;
    }
    return false;
}

} // namespace safe_archive
