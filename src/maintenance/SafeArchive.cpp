#include "maintenance/SafeArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

namespace safe_archive {

namespace {

using ReaderPtr = std::unique_ptr<struct archive, int (*)(struct archive *)>;
using Opener = std::function<int(struct archive *)>;

// Only the two formats the update sites publish, ZIP and (gzip-compressed) tar.
ReaderPtr newReader()
{
    ReaderPtr reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_none(reader.get());
    return reader;
}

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
    return text ? text : "archive error";
}

// Whether `path` lies below one of the symbolic links met so far (writing through a link is refused).
bool belowLink(const std::string &path, const std::set<std::string> &links)
{
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (links.count(path.substr(0, slash)))
            return true;
    }
    return false;
}

std::string withoutTrailingSlash(std::string path)
{
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

// One pass over the archive. With a writer, each checked entry is written below `targetDir`.
ArchiveResult walk(const Opener &open, struct archive *writer, const std::string &targetDir)
{
    ArchiveResult result;
    ReaderPtr reader = newReader();
    if (open(reader.get()) != ARCHIVE_OK) {
        result.detail = errorText(reader.get());
        return result;
    }
    std::set<std::string> links;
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
        const std::optional<std::string> name = NormalisedEntryPath(rawName ? rawName : "");
        const std::string shown = rawName ? rawName : "";
        const auto unsafe = [&result, &shown](const char *why) {
            result.status = ArchiveStatus::Unsafe;
            result.detail = shown + ": " + why;
            return result;
        };
        if (!name)
            return unsafe("path leaves the folder");
        const std::string plain = withoutTrailingSlash(*name);
        if (belowLink(plain, links))
            return unsafe("path runs through a link");

        const mode_t type = archive_entry_filetype(entry);
        const char *hardlink = archive_entry_hardlink(entry);
        const char *symlink = archive_entry_symlink(entry);
        std::optional<std::string> hardTarget;
        if (hardlink) {
            hardTarget = NormalisedEntryPath(hardlink);
            if (!hardTarget || belowLink(withoutTrailingSlash(*hardTarget), links)
                || links.count(withoutTrailingSlash(*hardTarget)))
                return unsafe("hard link leads outside");
        } else if (type == AE_IFLNK) {
            if (!symlink || !LinkStaysInside(plain, symlink))
                return unsafe("link leads outside");
            links.insert(plain);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return unsafe("special file");
        }
        result.entries.push_back(*name);

        if (!writer) {
            archive_read_data_skip(reader.get());
            continue;
        }
        archive_entry_set_pathname(entry, (targetDir + "/" + *name).c_str());
        if (hardTarget)
            archive_entry_set_hardlink(entry, (targetDir + "/" + *hardTarget).c_str());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        archive_entry_set_uid(entry, 0);
        archive_entry_set_gid(entry, 0);
        if (archive_write_header(writer, entry) != ARCHIVE_OK) {
            result.status = ArchiveStatus::WriteFailed;
            result.detail = shown + ": " + errorText(writer);
            return result;
        }
        if (archive_entry_size(entry) > 0 && type == AE_IFREG) {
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
                if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
                    result.status = ArchiveStatus::WriteFailed;
                    result.detail = shown + ": " + errorText(writer);
                    return result;
                }
            }
        }
        if (archive_write_finish_entry(writer) != ARCHIVE_OK) {
            result.status = ArchiveStatus::WriteFailed;
            result.detail = shown + ": " + errorText(writer);
            return result;
        }
    }
    result.status = ArchiveStatus::Ok;
    return result;
}

ArchiveResult extract(const Opener &open, const std::string &targetDir)
{
    ArchiveResult checked = walk(open, nullptr, targetDir);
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
    std::unique_ptr<struct archive, int (*)(struct archive *)> writer(archive_write_disk_new(), archive_write_free);
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME
                                                     | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                                     | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    ArchiveResult written = walk(open, writer.get(), real.string());
    if (written.ok() && archive_write_close(writer.get()) != ARCHIVE_OK) {
        written.status = ArchiveStatus::WriteFailed;
        written.detail = errorText(writer.get());
    }
    return written;
}

Opener fileOpener(const std::string &file)
{
    return [file](struct archive *a) { return archive_read_open_filename(a, file.c_str(), 64 * 1024); };
}

Opener memoryOpener(const void *data, std::size_t size)
{
    return [data, size](struct archive *a) { return archive_read_open_memory(a, data, size); };
}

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
    return bigEndian ? (b0 << 8U) | b1 : (b1 << 8U) | b0;
}

} // namespace

std::optional<std::string> NormalisedEntryPath(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos
        || name.find('\\') != std::string_view::npos)
        return std::nullopt;
    std::string out;
    for (const std::string &part : splitParts(name)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return std::nullopt;
        if (!out.empty())
            out += '/';
        out += part;
    }
    if (out.empty())
        return std::nullopt;
    if (name.back() == '/')
        out += '/';
    return out;
}

bool LinkStaysInside(std::string_view entryPath, std::string_view target)
{
    if (target.empty() || target.front() == '/' || target.find('\0') != std::string_view::npos)
        return false;
    // Depth of the link's own folder below the target folder, then each step of the link text.
    long depth = 0;
    for (const std::string &part : splitParts(entryPath)) {
        if (!part.empty() && part != ".")
            ++depth;
    }
    depth -= 1; // the link itself is not a folder
    if (depth < 0)
        return false;
    for (const std::string &part : splitParts(target)) {
        if (part.empty() || part == ".")
            continue;
        depth += part == ".." ? -1 : 1;
        if (depth < 0)
            return false;
    }
    return true;
}

ArchiveResult InspectArchive(const std::string &archiveFile)
{
    return walk(fileOpener(archiveFile), nullptr, {});
}

ArchiveResult InspectArchive(const void *data, std::size_t size)
{
    return walk(memoryOpener(data, size), nullptr, {});
}

ArchiveResult ExtractArchive(const std::string &archiveFile, const std::string &targetDir)
{
    return extract(fileOpener(archiveFile), targetDir);
}

ArchiveResult ExtractArchive(const void *data, std::size_t size, const std::string &targetDir)
{
    return extract(memoryOpener(data, size), targetDir);
}

std::optional<std::string> PublishedSha256(std::string_view manifest, std::string_view fileName)
{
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
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);

        std::string_view hex;
        std::string_view name;
        constexpr std::string_view openssl = "SHA256(";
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
            hex = line.substr(0, 64);
            name = line.substr(66);
        } else {
            continue;
        }
        if (name != fileName || !isHex64(hex))
            continue;
        const std::string value = lower(hex);
        if (found && *found != value)
            return std::nullopt;
        found = value;
    }
    return found;
}

bool ElfMatches(std::string_view candidate, std::string_view reference)
{
    constexpr std::size_t headerPart = 20; // identification, e_type and e_machine
    if (candidate.size() < headerPart || reference.size() < headerPart)
        return false;
    if (std::memcmp(candidate.data(), "\x7f" "ELF", 4) != 0 || std::memcmp(reference.data(), "\x7f" "ELF", 4) != 0)
        return false;
    // Class (32/64 bit) and byte order must agree.
    if (candidate[4] != reference[4] || candidate[5] != reference[5] || candidate[6] != 1)
        return false;
    if (candidate[5] != 1 && candidate[5] != 2)
        return false;
    const bool bigEndian = candidate[5] == 2;
    const unsigned type = readHalf(candidate, 16, bigEndian);
    constexpr unsigned executable = 2, sharedObject = 3;
    if (type != executable && type != sharedObject)
        return false;
    return readHalf(candidate, 18, bigEndian) == readHalf(reference, 18, bigEndian);
}

} // namespace safe_archive
