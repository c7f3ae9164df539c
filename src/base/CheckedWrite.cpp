/*
 * Writes files by way of a hidden temporary file in the target's folder, which is renamed over the
 * target only after every write and the close succeeded. CheckedFileWriter keeps the state its
 * calls share: the resolved final path, the temporary name with its open descriptor, and the first
 * error text. open() must come before write(), and commit() or cancel() ends the cycle with the
 * descriptor closed. fail() records the reason and then cancels, so a failed step leaves no
 * temporary file behind. The free functions wrap the writer for whole-buffer writes and copies,
 * and add a path comparison and the common message.
 */
#include "base/CheckedWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// std::strerror's text is in the local 8-bit encoding, so it is decoded from that.
QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The file a write to `target` replaces: a symbolic link's final file (also when it does not exist yet),
// else the target itself.
QString finalFileOf(const QString &target)
{
    QFileInfo info(target);
    if (!info.isSymLink())
        return info.absoluteFilePath();
    if (info.exists())
        return info.canonicalFilePath();
    // For a dangling link, the path the link points at is returned although nothing is there yet,
    // so the rename creates the file there and the link stays.
    return info.symLinkTarget();
}

} // namespace

CheckedFileWriter::CheckedFileWriter(const QString &target, SyncToDisk sync) : m_target(target), m_sync(sync) {}

CheckedFileWriter::~CheckedFileWriter() { cancel(); }

bool CheckedFileWriter::fail(const QString &what, int error)
{
    // The reason alone when it concerns the target itself, which the caller's message names.
    if (m_error.isEmpty()) {
        // An error code of 0 marks the class's own message ("no file name", "not open"), which is
        // kept as it stands. Only the first failure is recorded, because later calls find m_error
        // already set.
        if (!error)
            m_error = what;
        else if (what == m_target || what == m_final)
            m_error = systemReason(error);
        else
            m_error = what + QStringLiteral(": ") + systemReason(error);
    }
    // Cancelling here is what makes every failed step remove the temporary file and close the
    // descriptor.
    cancel();
    return false;
}

bool CheckedFileWriter::open()
{
    // Opening again drops an earlier temporary file and error, so one writer can be opened more
    // than once.
    cancel();
    m_error.clear();
    if (m_target.isEmpty())
        return fail(QStringLiteral("no file name"), 0);
    m_final = finalFileOf(m_target);
    const QFileInfo finalInfo(m_final);
    // The replaced file's permissions; a new file gets the usual ones (the umask applies at creation).
    mode_t mode = 0666;
    struct stat old {};
    const QByteArray finalPath = QFile::encodeName(m_final);
    const bool replacing = ::stat(finalPath.constData(), &old) == 0;
    if (replacing) {
        if (S_ISDIR(old.st_mode))
            return fail(m_final, EISDIR);
        // Keeps the permission bits, including setuid, setgid and sticky, and drops the file-type
        // bits.
        mode = old.st_mode & 07777;
    }
    // For the target /data/list.txt the temporary files are named /data/.list.txt.part-<random
    // base 36>. Being in the same folder keeps the rename within one file system.
    const QByteArray base = QFile::encodeName(finalInfo.absolutePath() + QStringLiteral("/.")
                                              + finalInfo.fileName() + QStringLiteral(".part-"));
    // O_EXCL makes a name clash fail with EEXIST. Up to 100 random names are tried before the
    // folder is reported with EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = base + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        // A replacement is created 0600 and then given the old mode by fchmod. A new file is
        // created with 0666, less the umask.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : mode);
        if (fd >= 0) {
            m_fd = fd;
            m_temporary = name;
            // A replaced file's permissions exactly (the umask does not apply to them).
            if (replacing && ::fchmod(fd, mode) != 0)
                return fail(m_final, errno);
            return true;
        }
        // Any other error (no permission, no space) ends at once, and is reported against the
        // folder as "<folder>: reason".
        if (errno != EEXIST)
            return fail(finalInfo.absolutePath(), errno);
    }
    return fail(finalInfo.absolutePath(), EEXIST);
}

bool CheckedFileWriter::write(const char *data, qint64 size)
{
    if (m_fd < 0)
        return m_error.isEmpty() ? fail(QStringLiteral("not open"), 0) : false;
    qint64 done = 0;
    while (done < size) {
        // ::write may take fewer bytes than asked, so the loop goes on from `done`. EINTR is
        // retried. A result of 0 is turned into EIO, so the loop cannot spin without progress.
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(m_target, errno);
        }
        if (n == 0)
            return fail(m_target, EIO);
        done += n;
    }
    return true;
}

bool CheckedFileWriter::commit()
{
    if (m_fd < 0)
        return m_error.isEmpty() ? fail(QStringLiteral("not open"), 0) : false;
    // Some file systems report a lack of space only when the data reaches the disk, or at close.
    if (m_sync == SyncToDisk::Yes && ::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
        return fail(m_target, errno);
    const int fd = m_fd;
    // The descriptor is forgotten before close, so that fail()'s cancel does not close it a second
    // time.
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return fail(m_target, errno);
    // On failure m_temporary is still set, so fail()'s cancel unlinks the temporary file and
    // m_final stays as it was.
    if (::rename(m_temporary.constData(), QFile::encodeName(m_final).constData()) != 0)
        return fail(m_target, errno);
    // Cleared so that the destructor's cancel has nothing to unlink under the old temporary name.
    m_temporary.clear();
    return true;
}

bool CheckedFileWriter::setMode(int mode)
{
    if (m_fd < 0)
        return false;
    // Only the low twelve bits are used. A failing fchmod goes through fail(), which cancels the
    // whole write.
    return ::fchmod(m_fd, mode_t(mode) & 07777) == 0 || fail(m_target, errno);
}

void CheckedFileWriter::cancel()
{
    // Errors from close and unlink are ignored. A second call finds nothing left and does nothing.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(m_temporary.constData());
        m_temporary.clear();
    }
}

bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString *error, SyncToDisk sync)
{
    CheckedFileWriter writer(path, sync);
    // The && chain stops at the first failing step, and errorString() holds that step's reason.
    if (writer.open() && writer.write(bytes) && writer.commit())
        return true;
    if (error)
        *error = writer.errorString();
    return false;
}

bool CopyFileChecked(const QString &from, const QString &to, QString *error, int mode)
{
    QFile in(from);
    struct stat source {};
    // fstat on the opened handle reads the mode of the file actually opened, not of a path that
    // could change in between.
    if (!in.open(QIODevice::ReadOnly) || ::fstat(in.handle(), &source) != 0) {
        if (error)
            *error = from + QStringLiteral(": ") + in.errorString();
        return false;
    }
    CheckedFileWriter writer(to);
    // With mode -1, a source with mode 0755 gives a copy with mode 0755.
    bool ok = writer.open() && writer.setMode(mode >= 0 ? mode : int(source.st_mode & 07777));
    QByteArray block(1 << 16, Qt::Uninitialized);
    // The source is copied in 64 KiB blocks. A read error cancels the writer and names the source.
    // A read of 0 bytes is the end. A failed write leaves ok false, and the writer's reason is
    // reported below.
    while (ok) {
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0) {
            writer.cancel();
            if (error)
                *error = from + QStringLiteral(": ") + in.errorString();
            return false;
        }
        if (n == 0)
            break;
        ok = writer.write(block.constData(), n);
    }
    if (ok && writer.commit())
        return true;
    if (error)
        *error = writer.errorString();
    return false;
}

bool IsSameFile(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    // Equal absolute paths count as the same file without touching the disk.
    if (QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath())
        return true;
    struct stat sa {};
    struct stat sb {};
    // Both paths must exist: stat follows links, so a link and its target share device and inode.
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString CannotWriteFileMessage(const QString &path, const QString &reason)
{
    QString message = QStringLiteral("ファイルを書き込めません: ") + path;
    if (!reason.isEmpty())
        message += QStringLiteral("\r\n") + reason;
    return message;
}
