// libFuzzer target for the parsers of downloaded update files: archive headers (ZIP, tar.gz) with the
// entry checks, extraction into a scratch folder, the checksum manifest and the program-format check.
// Invariants checked: every entry an accepted archive lists is a normalised relative path, and nothing is
// written outside the scratch folder.
#include "maintenance/SafeArchive.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

std::filesystem::path scratchRoot()
{
    // Never destroyed, so that the clean-up at exit can still read it.
    static const std::filesystem::path *root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-archive-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        auto *made = new std::filesystem::path(pattern);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratchRoot(), ec);
        });
        return made;
    }();
    return *root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    (void)safe_archive::PublishedSha256(text, "kartolin-1.0.0.001.zip");
    (void)safe_archive::PublishedSha256(text, "Image-ExifTool-13.50.tar.gz");
    // The program-format check reads the headers of a downloaded program: against this program's own.
    static const std::string reference = [] {
        std::ifstream self("/proc/self/exe", std::ios::binary);
        std::string head(4096, '\0');
        self.read(head.data(), std::streamsize(head.size()));
        head.resize(std::size_t(self.gcount()));
        return head;
    }();
    (void)safe_archive::ElfMatches(text, reference);
    if (const auto normal = safe_archive::NormalisedEntryPath(text)) {
        if (safe_archive::NormalisedEntryPath(*normal) != normal)
            std::abort();
    }

    const safe_archive::ArchiveResult inspected = safe_archive::InspectArchive(data, size);
    if (!inspected.ok())
        return 0;
    for (const std::string &entry : inspected.entries) {
        if (safe_archive::NormalisedEntryPath(entry) != entry)
            std::abort();
    }

    // The scratch folder sits alone inside its own parent: anything written beside it is a write outside.
    const std::filesystem::path parent = scratchRoot();
    const std::filesystem::path target = parent / "out";
    std::filesystem::remove_all(target);
    std::filesystem::create_directory(target);
    (void)safe_archive::ExtractArchive(data, size, target.string());
    for (const auto &item : std::filesystem::directory_iterator(parent)) {
        if (item.path() != target)
            std::abort();
    }
    std::filesystem::remove_all(target);
    return 0;
}
