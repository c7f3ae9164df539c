/*
 * Reads whole regular files into a memory stream, saves a byte span by writing a temporary file
 * beside the target and renaming it over the target, and lists the folder entries that match a
 * wildcard pattern. TFileDescriptor closes its descriptor when it leaves scope unless Close
 * already gave it up. SaveFileAtomically calls Close itself, so that a failed close counts against
 * success before the rename.
 */
#include "FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rotaq {

namespace {

// Owns one POSIX descriptor; -1 means none is held.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : fd_(fd) {}
    ~TFileDescriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Get() const { return fd_; }
    // Gives up the descriptor before closing it, so the destructor never closes it a second time.
    // With no descriptor held, close(-1) fails and this returns false.
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// write may take fewer bytes than asked, so the rest is written again; a write interrupted by a
// signal (EINTR) is retried, and any other error gives false.
bool WriteAll(int fd, std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return true;
}

// For example "a/b/c.jpg" gives "a/b", "c.jpg" gives "." and "/c.jpg" gives "/".
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// umask can only be read by setting it, so it is set to 0 and put straight back; mask 022 gives
// 0644.
mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool LoadFile(const std::string& path, TMemoryStream& stream, timespec& lastWrite)
{
    TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    // Open, fstat and the regular-file check share one failure, so a folder or a pipe is refused.
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    lastWrite = status.st_mtim;
    const size_t size = static_cast<size_t>(status.st_size);
    stream.Clear();
    uint8_t* target = stream.WritePointer(size);
    size_t done = 0;
    // read may return fewer bytes than asked; 0 (the file ended before its size) or an error other
    // than EINTR fails the load.
    while (done < size) {
        const ssize_t got = ::read(file.Get(), target + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    stream.Advance(size);
    stream.SetPosition(0);
    return true;
}

bool SaveFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                        const std::optional<timespec>& lastWrite)
{
    // Saving over a symbolic link replaces the file it points to, not the link.
    std::string target = path;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // When realpath fails, target stays the link's path, and the rename then replaces the link
        // itself.
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    // The temporary file lies beside the target (a rename never crosses file systems) and its name stays
    // short enough for any file system.
    std::string temporary = FolderOf(target) + "/." + NameOf(target).substr(0, 100) + ".rotaq-XXXXXX";
    // mkstemp fills in the XXXXXX in place (hence data()) and creates the file exclusively.
    TFileDescriptor file(::mkstemp(temporary.data()));
    if (file.Get() < 0) return false;

    struct stat existing {};
    // Keeps the existing target's permission bits, including setuid, setgid and sticky (07777).
    const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();
    bool ok = ::fchmod(file.Get(), mode) == 0 && WriteAll(file.Get(), bytes);
    if (ok && lastWrite) {
        // UTIME_OMIT leaves the access time alone; the second element sets the modification time.
        const timespec times[2] = {{0, UTIME_OMIT}, *lastWrite};
        ok = ::futimens(file.Get(), times) == 0;
    }
    // The data is synced before the rename, so the name never points at a file whose data is not
    // yet stored.
    ok = ok && ::fsync(file.Get()) == 0;
    ok = file.Close() && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

// Trace of "a*c" against "abbc": 'a' matches; '*' is recorded at p=1; 'c' fails on each 'b', and
// each failure retries with the star taking one more character; the final 'c' matches, and p
// reaches the end.
bool WildcardMatch(std::string_view pattern, std::string_view name)
{
    // Greedy matching with one backtrack point: the most recent "*".
    size_t p = 0, n = 0;
    size_t starPattern = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (starPattern != std::string_view::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> MatchingFiles(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    const std::string directory = folder.empty() ? "." : folder;
    DIR* dir = ::opendir(directory.c_str());
    // A folder that cannot be opened gives an empty list.
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !WildcardMatch(pattern, name)) continue;
        struct stat status {};
        // stat follows links, so a link to a folder is left out as well; an entry that cannot be
        // stat'd is kept.
        if (::stat((directory + "/" + name).c_str(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
        names.push_back(name);
    }
    ::closedir(dir);
    // std::sort compares bytes, so "B.jpg" comes before "a.jpg".
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace rotaq
